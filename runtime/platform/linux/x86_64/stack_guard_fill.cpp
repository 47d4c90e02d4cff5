// Fills the stack-protector guard of stack_guard.cpp in an executable
// on the C library, which runs no start-up of ours: before main, from the
// kernel's random source. A program without the C library never links this
// (its start-up fills the guard, and a constructor would cost it a
// relocation): only executables on the C library are linked asking for it.
#include <sys/random.h>
#include <sys/syscall.h>

#include <cstdint>

#include "system_call.h"

extern "C" std::uintptr_t __stack_chk_guard;

// Written straight into the guard, so that this function has no protected
// frame of its own; a guard already filled is kept.
extern "C" [[gnu::constructor]] void runtimeFillStackGuard() {
    if (__stack_chk_guard != 0) return;
    runtime::platform::arch::systemCall(SYS_getrandom, reinterpret_cast<long>(&__stack_chk_guard),
                                        sizeof __stack_chk_guard, GRND_NONBLOCK);
    // The lowest byte zero, as the start-up makes it.
    __stack_chk_guard &= ~std::uintptr_t{0xFF};
}
