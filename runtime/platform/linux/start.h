// What the start-up of a program without the C library needs from its
// architecture, in <architecture>/start.cpp: the entry instruction sequence
// (which calls startProgram with the stack the kernel handed over), the
// relative relocation's type and the thread pointer. The kernel is reached
// through kernel.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Hidden: the start-up reaches these before the image is relocated, so
// never through the GOT (aarch64 would read unrelocated addresses there).
#pragma GCC visibility push(hidden)

namespace runtime::platform::start {

// The entry sequence passes the kernel's stack as it found it: the argument
// count, the arguments, a null, the environment, a null, the auxiliary vector.
extern "C" [[noreturn]] void runtimeStartProgram(std::uintptr_t* kernelStack);

// The type of a relocation that adds the load address to a stored word.
extern const std::uint32_t relativeRelocationType;

// The image of thread-local storage, as the link laid it out.
struct ThreadStorage {
    const char* image;       // the values of the initialised part
    std::size_t fileSize;    // its size
    std::size_t memorySize;  // with the part that starts at zero
    std::size_t alignment;   // the segment's, a power of two: the link counts the offsets with it
};

// The alignment of the thread pointer: the storage's, and at least 16.
inline std::size_t threadPointerAlignment(std::size_t alignment) { return alignment < 16 ? 16 : alignment; }

// The room that the storage, its control block and its alignment take.
inline std::size_t threadStorageRoom(std::size_t memorySize, std::size_t alignment) {
    alignment = threadPointerAlignment(alignment);
    return 2 * alignment + ((memorySize + alignment - 1) & ~(alignment - 1)) + 64;
}

// Lays the storage out in room (of threadStorageRoom bytes, all zero) as the
// architecture places it around its thread pointer, which it gives: the
// image is copied, the rest of the room stays as it is.
std::uintptr_t placeThreadStorage(const ThreadStorage& storage, char* room);
// Sets the thread pointer; false where the system refused.
bool setThreadPointer(std::uintptr_t pointer);

}  // namespace runtime::platform::start

#pragma GCC visibility pop
