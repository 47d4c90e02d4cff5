// Program entry on aarch64 without the C library, the home of the
// stack-protector guard, and the thread pointer.
#include "runtime/platform/linux/start.h"

// The kernel enters with the stack pointer, aligned to 16 bytes, at the
// argument count. The frame pointer and link register are zeroed to end a
// backtrace here.
asm(".text\n"
    ".globl _start\n"
    ".type _start, %function\n"
    "_start:\n"
    "    mov x29, #0\n"
    "    mov x30, #0\n"
    "    mov x0, sp\n"
    "    bl runtimeStartProgram\n"
    "    udf #0\n"
    ".size _start, .-_start\n");

// On aarch64 the compiler reads the stack-protector guard from this global
// (the C library's name for it), not from thread storage.
extern "C" {
std::uintptr_t __stack_chk_guard;
}

namespace runtime::platform::start {

const std::uint32_t relativeRelocationType = 1027;  // R_AARCH64_RELATIVE

// The thread pointer, aligned as the storage is, points at a control block
// of 16 bytes; the storage follows at the next aligned place.
std::uintptr_t placeThreadStorage(const ThreadStorage& storage, char* room) {
    const std::size_t alignment = threadPointerAlignment(storage.alignment);
    const std::uintptr_t pointer = (reinterpret_cast<std::uintptr_t>(room) + alignment - 1) & ~(alignment - 1);
    const std::size_t blockOffset = (16 + storage.alignment - 1) & ~(storage.alignment - 1);
    __builtin_memcpy(reinterpret_cast<char*>(pointer + blockOffset), storage.image, storage.fileSize);
    return pointer;
}

// The register is the program's own to write: no system call.
bool setThreadPointer(std::uintptr_t pointer) {
    asm volatile("msr tpidr_el0, %0" : : "r"(pointer));
    return true;
}

}  // namespace runtime::platform::start
