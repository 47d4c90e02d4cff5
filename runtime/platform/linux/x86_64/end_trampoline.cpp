// Where the signal's return resumes when an interrupt ends the program (see
// resumeAtEnd in machine.h): the stack pointer is the ending stack's top,
// aligned to 16 here, as for a call of runtimeTakeInterrupt
// (platform_linux.cpp).
asm(".text\n"
    ".globl runtimeEndTrampoline\n"
    ".hidden runtimeEndTrampoline\n"
    ".p2align 4\n"
    ".type runtimeEndTrampoline, @function\n"
    "runtimeEndTrampoline:\n"
    "    xor %ebp, %ebp\n"
    "    and $-16, %rsp\n"
    "    cld\n"
    "    call runtimeTakeInterrupt\n"
    "    ud2\n"
    ".size runtimeEndTrampoline, .-runtimeEndTrampoline\n");
