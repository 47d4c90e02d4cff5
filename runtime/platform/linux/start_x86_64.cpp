// Program entry on x86-64 without the C library.

#include "start.h"

// The kernel enters with the stack pointer at the argument count and the
// stack aligned to 16 bytes; the call leaves it as the ABI wants at a
// function's entry. The frame pointer is zeroed to end a backtrace here.
asm(".text\n"
    ".globl _start\n"
    ".type _start, @function\n"
    "_start:\n"
    "    xor %ebp, %ebp\n"
    "    mov %rsp, %rdi\n"
    "    and $-16, %rsp\n"
    "    call runtimeStartProgram\n"
    "    hlt\n"
    ".size _start, .-_start\n");

// The program's code reads the stack-protector guard from this global
// (compiled with -mstack-protector-guard=global), which needs no system call
// to set up, unlike thread storage at %fs; stack_guard_x86_64.cpp holds it.
extern "C" std::uintptr_t __stack_chk_guard;

namespace runtime::platform::start {

const std::uint32_t relativeRelocationType = 8;  // R_X86_64_RELATIVE

void installGuard(std::uintptr_t guard) { __stack_chk_guard = guard; }

}  // namespace runtime::platform::start
