/* The floor for one write per line: a loop making one write(2) per line of
   the same lengths as output_stream's. */
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    static const char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
    char line[128];
    const long total = (argc > 1 ? atol(argv[1]) : 64) << 20;
    long written = 0;
    for (long i = 0; written < total; ++i) {
        const long length = 58 + i * 37 % 41;
        for (long j = 0; j < length; ++j) line[j] = letters[j];
        line[length] = '\r';
        line[length + 1] = '\n';
        if (write(1, line, (size_t)length + 2) < 0) return 1;
        written += length + 2;
    }
    return 0;
}
