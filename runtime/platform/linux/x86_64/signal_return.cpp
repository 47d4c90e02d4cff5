// The signal return on x86-64: where every handler that the direct system
// calls install comes back to (SA_RESTORER), in place of the C library's
// trampoline. Linked with kernel_direct.cpp alone, the one file that installs
// it.
asm(".text\n"
    ".globl runtimeSignalReturn\n"
    ".hidden runtimeSignalReturn\n"
    ".p2align 4\n"
    ".type runtimeSignalReturn, @function\n"
    "runtimeSignalReturn:\n"
    "    mov $15, %eax\n"  // rt_sigreturn
    "    syscall\n"
    ".size runtimeSignalReturn, .-runtimeSignalReturn\n");
