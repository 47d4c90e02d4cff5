// Writes the stack-protector guard as 16 hexadecimal digits; with an argument,
// overruns a local array instead, which the protector must catch.
#include <cstdint>

#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

#if defined(__x86_64__)
std::uint64_t guard() {
    std::uint64_t value;
    asm volatile("mov %%fs:0x28, %0" : "=r"(value));
    return value;
}
#elif defined(__aarch64__)
extern "C" std::uintptr_t __stack_chk_guard;
std::uint64_t guard() { return __stack_chk_guard; }
#endif

volatile int overrun = 64;

[[gnu::noinline]] void smash() {
    char local[16];
    for (int i = 0; i < overrun; ++i) local[i] = 'x';
    asm volatile("" : : "r"(local) : "memory");
}

int main(int argc, char**) {
    startRuntime();
    if (argc > 1) smash();
    char digits[16];
    const std::uint64_t value = guard();
    for (int i = 0; i < 16; ++i) digits[i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xF];
    writeString(StandardOutput, digits, 16, 0);
    writeLine(StandardOutput);
    checkIo();
    halt(0);
}
