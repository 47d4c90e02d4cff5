// What the start-up of a program without the C library needs from its
// architecture: the entry instruction sequence (which calls startProgram with
// the stack the kernel handed over), the relative relocation's type, the
// stack-protector guard's home; the system calls are the architecture's own.
#pragma once

#include <cstdint>

// The system-call instruction, from the one file of the architecture.
#if defined(__x86_64__)
#include "runtime/platform/linux/x86_64.h"
#elif defined(__aarch64__)
#include "runtime/platform/linux/aarch64.h"
#else
#error "no start-up for this architecture: configure with RUNTIME_LINK_MODE=hosted"
#endif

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

using arch::systemCall;

}  // namespace runtime::platform::start

#pragma GCC visibility pop
