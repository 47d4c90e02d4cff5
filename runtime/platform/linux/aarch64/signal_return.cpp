// The signal return on aarch64: where every handler that the direct system
// calls install comes back to (SA_RESTORER), in place of the C library's
// trampoline. Linked with kernel_direct.cpp alone, the one file that installs
// it.
asm(".text\n"
    ".globl runtimeSignalReturn\n"
    ".hidden runtimeSignalReturn\n"
    ".p2align 2\n"
    ".type runtimeSignalReturn, %function\n"
    "runtimeSignalReturn:\n"
    "    mov x8, #139\n"  // rt_sigreturn
    "    svc #0\n"
    ".size runtimeSignalReturn, .-runtimeSignalReturn\n");
