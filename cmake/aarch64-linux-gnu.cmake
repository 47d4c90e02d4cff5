# Cross build for aarch64 Linux with Debian's cross compiler, libraries from
# Debian's multiarch (libgtest-dev:arm64, libgmp-dev:arm64), and the tests run
# under qemu-user, called by name since no binfmt registration is assumed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The cross C library lives in /usr/aarch64-linux-gnu, the multiarch
# packages in /usr/lib/aarch64-linux-gnu: look in both for libraries and
# packages, and never for the host's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the multiarch packages' files (libgmp-dev:arm64's
# gmpxx.pc), never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

find_program(RUNTIME_QEMU_AARCH64 qemu-aarch64)
if(NOT RUNTIME_QEMU_AARCH64)
  # The build goes on; every test then fails to start.
  message(WARNING "qemu-aarch64 is missing: the tests need the Debian package qemu-user")
  set(RUNTIME_QEMU_AARCH64 qemu-aarch64)
endif()
# The loader comes from /usr/aarch64-linux-gnu; left alone, it would take the
# C library from /lib/aarch64-linux-gnu when Debian's libc6:arm64 is there
# too (the multiarch packages bring it), a build of another version whose
# threads and fork hang on the loader's data. The library path keeps the two
# from the same build.
set(CMAKE_CROSSCOMPILING_EMULATOR ${RUNTIME_QEMU_AARCH64} -L /usr/aarch64-linux-gnu
  -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
