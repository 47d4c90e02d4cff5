/* Runs a program with standard output on /dev/null and prints its peak
   resident memory in KiB and its process time (user and system) in
   microseconds. Started through vfork, so that nothing of this launcher
   counts towards the child's peak. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int null = open("/dev/null", O_WRONLY);
    pid_t child = vfork();
    if (child == 0) {
        dup2(null, 1);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) < 0) return 1;
    long micros =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    printf("%ld %ld\n", usage.ru_maxrss, micros);
    return 0;
}
