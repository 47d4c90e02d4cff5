/* The floor for one write per 128 characters: a loop that only makes
   write(2) calls of 128-byte blocks, with nothing to read or format. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    char block[128];
    memset(block, 'b', sizeof block);
    const long blocks = (argc > 1 ? atol(argv[1]) : 64) << 13; /* 8,192 blocks per MiB */
    for (long i = 0; i < blocks; ++i) {
        if (write(1, block, sizeof block) != (ssize_t)sizeof block) return 1;
    }
    return 0;
}
