// What the signal handling of platform_linux.cpp needs from aarch64: how a
// division by zero shows, and how an interrupted context is made to resume
// at the end.
#pragma once

#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>

// The end sequence's entry, in end_trampoline.cpp.
extern "C" __attribute__((visibility("hidden"))) void runtimeEndTrampoline();

namespace runtime::platform::arch {

// An integer division by zero does not fault here: the programs are
// compiled so that one runs a trap instruction instead (the compiler's trap
// for it: brk #1000 from GCC, brk #0x5503 from clang), whose SIGTRAP is the
// divide error. Any other trap belongs to the system.
inline constexpr int divisionTrapSignal = SIGTRAP;

inline bool isDivisionTrap(const siginfo_t& info) {
    if (info.si_code != TRAP_BRKPT) return false;
    const std::uint32_t instruction = *static_cast<const std::uint32_t*>(info.si_addr);
    return instruction == 0xD4207D00 || instruction == 0xD42AA060;
}

// The interrupted context can be made to resume at the end: its return
// then goes to runtimeEndTrampoline with the stack pointer at top.
inline constexpr bool resumesAtEnd = true;

// Where the interrupted code's stack stands; the ABI keeps nothing below it.
inline std::uintptr_t stackPointer(const ucontext_t& context) { return context.uc_mcontext.sp; }
inline constexpr std::uintptr_t redZone = 0;

inline void resumeAt(ucontext_t& context, std::uintptr_t top) {
    context.uc_mcontext.pc = reinterpret_cast<std::uintptr_t>(runtimeEndTrampoline);
    context.uc_mcontext.sp = top;
}

}  // namespace runtime::platform::arch
