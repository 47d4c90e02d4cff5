// Direct system calls on x86-64: the instruction and the signal return
// that a handler comes back through. The kernel services and the start-up
// make their system calls through this one function; kernel_direct.cpp
// defines RUNTIME_DEFINE_SIGNAL_RETURN before it includes this, so that the
// signal return is defined there alone.
#pragma once

#include <cstdint>

namespace runtime::platform::arch {

// A system call: the result, or -errno.
inline long systemCall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
    long result;
    register long fourth asm("r10") = d;
    register long fifth asm("r8") = e;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(fourth), "r"(fifth)
                 : "rcx", "r11", "memory");
    return result;
}

// SA_RESTORER: the handler returns to the restorer, which the kernel
// requires on x86-64.
inline constexpr std::uintptr_t restorerFlag = 0x04000000;

}  // namespace runtime::platform::arch

// Where a signal handler returns to: the kernel's signal return.
extern "C" void runtimeSignalReturn();
#if defined(RUNTIME_DEFINE_SIGNAL_RETURN)
asm(".text\n"
    ".p2align 4\n"
    ".type runtimeSignalReturn, @function\n"
    "runtimeSignalReturn:\n"
    "    mov $15, %eax\n"  // rt_sigreturn
    "    syscall\n"
    ".size runtimeSignalReturn, .-runtimeSignalReturn\n");
#endif
