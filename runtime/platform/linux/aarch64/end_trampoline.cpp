// Where the signal's return resumes when an interrupt ends the program (see
// resumeAtEnd in machine.h): the stack pointer is the ending stack's top,
// aligned to 16, as for a call of runtimeTakeInterrupt (platform_linux.cpp).
asm(".text\n"
    ".globl runtimeEndTrampoline\n"
    ".hidden runtimeEndTrampoline\n"
    ".p2align 2\n"
    ".type runtimeEndTrampoline, %function\n"
    "runtimeEndTrampoline:\n"
    "    mov x29, #0\n"
    "    mov x30, #0\n"
    "    bl runtimeTakeInterrupt\n"
    "    udf #0\n"
    ".size runtimeEndTrampoline, .-runtimeEndTrampoline\n");
