// Writes the stack-protector guard as 16 hexadecimal digits. With the
// argument "smash" it overruns a local array instead, which the protector
// must catch; with "relro" it writes to the dynamic section, which must be
// read-only once the image is relocated.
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
extern "C" const char _DYNAMIC[] __attribute__((visibility("hidden")));

// A table of pointers, which the start-up has to relocate (the build packs
// this program's relocations, so that is the RELR table).
const char* const commands[] = {"smash", "relro"};
volatile int smashCommand = 0;
volatile int relroCommand = 1;

bool same(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

[[gnu::noinline]] void smash() {
    char local[16];
    // Through a pointer the optimiser cannot trace to the array, so that it
    // cannot bound the loop by the array's size.
    char* target = local;
    asm volatile("" : "+r"(target));
    for (int i = 0; i < overrun; ++i) target[i] = 'x';
    asm volatile("" : : "r"(local) : "memory");
}

int main(int argc, char** argv) {
    startRuntime();
    if (argc > 1 && same(argv[1], commands[smashCommand])) smash();
    if (argc > 1 && same(argv[1], commands[relroCommand])) *const_cast<volatile char*>(_DYNAMIC) = 0;
    char digits[16];
    const std::uint64_t value = guard();
    for (int i = 0; i < 16; ++i) digits[i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xF];
    writeString(StandardOutput, digits, 16, 0);
    writeLine(StandardOutput);
    checkIo();
    halt(0);
}
