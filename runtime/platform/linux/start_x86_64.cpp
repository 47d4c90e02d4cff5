// Program entry on x86-64 without the C library.
#include <asm/prctl.h>
#include <sys/syscall.h>

#include "runtime/platform/linux/x86_64.h"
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

namespace runtime::platform::start {

using arch::systemCall;

namespace {

// The thread control block as code compiled for Linux expects it at %fs:
// a pointer to itself first, the stack-protector guard at offset 0x28.
// The compiler reads the guard from there in every protected function, so
// the block is ours to provide when no C library sets up threads.
struct alignas(64) ThreadBlock {
    ThreadBlock* self;
    std::uintptr_t unused[4];
    std::uintptr_t stackGuard;
};
static_assert(__builtin_offsetof(ThreadBlock, stackGuard) == 0x28);

ThreadBlock threadBlock;

}  // namespace

const std::uint32_t relativeRelocationType = 8;  // R_X86_64_RELATIVE

void installGuard(std::uintptr_t guard) {
    threadBlock.self = &threadBlock;
    threadBlock.stackGuard = guard;
    systemCall(SYS_arch_prctl, ARCH_SET_FS, reinterpret_cast<long>(&threadBlock));
}

}  // namespace runtime::platform::start
