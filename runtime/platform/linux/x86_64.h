// Direct system calls on x86-64: the instruction, and the signal return
// that a handler comes back through. The kernel services make their system
// calls through this one function.
#pragma once

#include <cstdint>

namespace runtime::platform::arch {

// A system call: the result, or -errno.
inline long systemCall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
    long result;
    register long fourth asm("r10") = d;
    register long fifth asm("r8") = e;
    register long sixth asm("r9") = f;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(fourth), "r"(fifth), "r"(sixth)
                 : "rcx", "r11", "memory");
    return result;
}

// SA_RESTORER: the handler returns to the restorer, which the kernel
// requires on x86-64.
inline constexpr std::uintptr_t restorerFlag = 0x04000000;

}  // namespace runtime::platform::arch

// Where a signal handler returns to: the kernel's signal return, in
// signal_return_x86_64.cpp.
extern "C" __attribute__((visibility("hidden"))) void runtimeSignalReturn();
