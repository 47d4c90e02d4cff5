// Program entry on x86-64 without the C library, and the thread pointer.
#include "runtime/platform/linux/start.h"

#include <sys/syscall.h>

#include "system_call.h"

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

const std::uint32_t relativeRelocationType = 8;  // R_X86_64_RELATIVE

// The storage ends at the thread pointer, its size rounded up to its own
// alignment as the link counted the offsets below the pointer; the control
// block at the pointer begins with the pointer itself.
std::uintptr_t placeThreadStorage(const ThreadStorage& storage, char* room) {
    const std::size_t blockSize = (storage.memorySize + storage.alignment - 1) & ~(storage.alignment - 1);
    const std::size_t alignment = threadPointerAlignment(storage.alignment);
    const std::uintptr_t pointer =
        (reinterpret_cast<std::uintptr_t>(room) + blockSize + alignment - 1) & ~(alignment - 1);
    char* block = reinterpret_cast<char*>(pointer - blockSize);
    __builtin_memcpy(block, storage.image, storage.fileSize);
    *reinterpret_cast<std::uintptr_t*>(pointer) = pointer;
    return pointer;
}

bool setThreadPointer(std::uintptr_t pointer) {
    constexpr long archSetFs = 0x1002;  // ARCH_SET_FS
    return arch::systemCall(SYS_arch_prctl, archSetFs, static_cast<long>(pointer)) == 0;
}

}  // namespace runtime::platform::start
