/* Preloaded into real48 by its tests: the close of standard output fails
   with EIO, as a file system that reports a deferred write error only at the
   close does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <string.h>

int close(int descriptor) {
    static int (*next)(int);
    if (next == 0) {
        void* symbol = dlsym(RTLD_NEXT, "close");
        memcpy(&next, &symbol, sizeof next); /* ISO C has no cast of an object pointer to a function pointer */
    }
    int result = next(descriptor);
    if (descriptor == 1) {
        errno = EIO;
        return -1;
    }
    return result;
}
