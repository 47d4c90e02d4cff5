// What the signal handling of platform_linux.cpp needs from a machine that
// has no folder of its own here (reached through the C library's wrappers):
// a division by zero is taken to fault (SIGFPE), and the interrupted
// context is not rewritten, so that the end runs inside the handler.
#pragma once

#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>

namespace runtime::platform::arch {

inline constexpr int divisionTrapSignal = 0;

inline bool isDivisionTrap(const siginfo_t&) { return false; }

inline constexpr bool resumesAtEnd = false;

inline std::uintptr_t stackPointer(const ucontext_t&) { return 0; }
inline constexpr std::uintptr_t redZone = 0;

inline void resumeAt(ucontext_t&, std::uintptr_t) {}

}  // namespace runtime::platform::arch
