// The system-call instruction on x86-64. The kernel services of
// kernel_direct.cpp make their system calls through this one function.
#pragma once

namespace runtime::platform::arch {

// A system call: the number in rax, the arguments in rdi, rsi, rdx, r10, r8
// and r9, the result, or -errno, in rax.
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

}  // namespace runtime::platform::arch
