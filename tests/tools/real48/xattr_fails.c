/* Preloaded into real48 by its tests: fsetxattr fails with EIO, as a
   filesystem that cannot store one more attribute does, so that load's
   failure to keep one is seen. */
#include <errno.h>
#include <stddef.h>
#include <sys/xattr.h>

int fsetxattr(int descriptor, const char* name, const void* value, size_t size, int flags) {
    (void)descriptor;
    (void)name;
    (void)value;
    (void)size;
    (void)flags;
    errno = EIO;
    return -1;
}
