// What the signal handling of platform_linux.cpp needs from x86-64: how a
// division by zero shows (it faults: SIGFPE alone), and how an interrupted
// context is made to resume at the end.
#pragma once

#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>

// The end sequence's entry, in end_trampoline.cpp.
extern "C" __attribute__((visibility("hidden"))) void runtimeEndTrampoline();

namespace runtime::platform::arch {

// No signal besides SIGFPE stands for a division by zero.
inline constexpr int divisionTrapSignal = 0;

inline bool isDivisionTrap(const siginfo_t&) { return false; }

// The interrupted context can be made to resume at the end: its return
// then goes to runtimeEndTrampoline with the stack pointer at top.
inline constexpr bool resumesAtEnd = true;

// Where the interrupted code's stack stands, and the room below it that the
// ABI lets a function use without moving the stack pointer.
inline std::uintptr_t stackPointer(const ucontext_t& context) {
    return static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RSP]);
}
inline constexpr std::uintptr_t redZone = 128;

inline void resumeAt(ucontext_t& context, std::uintptr_t top) {
    context.uc_mcontext.gregs[REG_RIP] = reinterpret_cast<greg_t>(runtimeEndTrampoline);
    context.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(top);
}

}  // namespace runtime::platform::arch
