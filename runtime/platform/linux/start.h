// What the start-up of a program without the C library needs from its
// architecture: the entry instruction sequence (which calls startProgram with
// the stack the kernel handed over), the relative relocation's type, the
// stack-protector guard's home. The kernel is reached through kernel.h.
#pragma once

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

// Makes guard the value that the stack protector checks. Runs before any
// function with a protected frame.
void installGuard(std::uintptr_t guard);

}  // namespace runtime::platform::start

#pragma GCC visibility pop
