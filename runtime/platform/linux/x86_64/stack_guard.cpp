// The stack-protector guard of x86-64 code built for programs without the C
// library. That code is compiled to read the guard from this global, as
// aarch64 code always does, instead of from thread storage at %fs:0x28:
// thread storage needs arch_prctl to set up %fs, a call that a sandbox may
// refuse, and a protected function would then fault at its first check.
// A program's start-up fills it before anything protected runs; an
// executable on the C library that links the same code (the tests, the
// tool) takes stack_guard_fill.cpp to fill it.
#include <cstdint>

extern "C" {
std::uintptr_t __stack_chk_guard;
}
