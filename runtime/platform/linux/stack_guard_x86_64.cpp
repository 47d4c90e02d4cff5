// The stack-protector guard of x86-64 code built for programs without the C
// library. That code is compiled to read the guard from this global, as
// aarch64 code always does, instead of from thread storage at %fs:0x28:
// thread storage needs arch_prctl to set up %fs, a call that a sandbox may
// refuse, and a protected function would then fault at its first check.
//
// A program's start-up fills the guard before anything protected runs. An
// executable on the C library that links the same code (the tests, the
// tool) has no start-up of ours: there it is filled before main, from the
// kernel's random source.
#include <sys/random.h>
#include <sys/syscall.h>

#include <cstdint>

#include "runtime/platform/linux/x86_64.h"

extern "C" {
std::uintptr_t __stack_chk_guard;
}

namespace {

// Written straight into the guard, so that this function has no protected
// frame of its own; a guard that the start-up already filled is kept.
[[gnu::constructor]] void fillGuardOnTheCLibrary() {
    if (__stack_chk_guard != 0) return;
    runtime::platform::arch::systemCall(SYS_getrandom, reinterpret_cast<long>(&__stack_chk_guard),
                                        sizeof __stack_chk_guard, GRND_NONBLOCK);
    // The lowest byte zero, as the start-up makes it.
    __stack_chk_guard &= ~std::uintptr_t{0xFF};
}

}  // namespace
