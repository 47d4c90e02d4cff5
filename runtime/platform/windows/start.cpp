// Where a program starts on Windows: the image's entry point, in place of a C
// run-time library's. It readies what the compiler's code relies on (the
// stack guard, the constructors of static storage) and calls the main body.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

#include "runtime/frame.h"
#include "runtime/platform/windows/command_line.h"

// The main body of the program, under its linker name: C++ does not let a
// program call main by its own name. It gets the arguments and environment
// that main(int, char**, char**) takes; a main that takes none ignores them.
extern "C" int programMain(int argumentCount, char** arguments, char** environment) asm("main");

namespace {

// The command line in UTF-8, split into main's arguments in place. The
// system's command line has at most 32767 UTF-16 units, each at most three
// bytes of UTF-8 (a pair of surrogates, four), and every argument but the
// first takes at least two of its characters. Static storage, untouched
// beyond what the line needs.
constexpr std::size_t commandLineUnits = 32768;
char commandLine[3 * commandLineUnits];
char* arguments[commandLineUnits / 2 + 2];
char* environment[1];

// Gives the argument count; arguments holds them, with a null after the last
// (none, where the system's line cannot be converted).
int takeArguments() {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, commandLine, sizeof commandLine, nullptr, nullptr);
    if (size <= 0) return 0;
    return runtime::platform::windows::splitCommandLine(commandLine, arguments, sizeof arguments / sizeof *arguments);
}

}  // namespace

extern "C" {

// Checked on return by every function with an array on its stack; set by
// the entry point before anything that checks it runs (it starts at zero,
// so that it takes no room in the file).
std::uintptr_t __stack_chk_guard;

[[noreturn]] void __stack_chk_fail() {
    // The stack is no longer to be trusted: end at once, running nothing more.
    for (;;) TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
}

// The linker's list of the constructors of static storage: a -1, the
// constructors, a 0.
using Constructor = void (*)();
extern Constructor __CTOR_LIST__[];

// The compiler calls this at the start of main.
void __main() {
    static bool done;
    if (done) return;
    done = true;
    // The frame is in place before any constructor runs, so that a
    // constructor's write, failure, division or break is the main body's
    // alike; the main body's own startRuntime then changes nothing.
    runtime::startRuntime();
    std::size_t count = 0;
    while (__CTOR_LIST__[count + 1] != nullptr) ++count;
    while (count > 0) __CTOR_LIST__[count--]();
}

// The constructor of a global with a destructor registers it here, and the
// first use of a thread-local object with one in the next. Each
// registration succeeds and is dropped: no way out of a program runs
// destructors (see returnFromMain).
int atexit(void (*)()) { return 0; }
int __cxa_thread_atexit(void (*)(void*), void*, void*) { return 0; }

// The compiler reaches a thread-local variable through its record here
// (emulated thread-local storage): the first use asks for the variable's
// place, which the record keeps. The program has one thread (the console's
// break thread touches no such variable), so each variable has one place
// for the whole run, taken from pages that the system gives as they are
// needed, and set to the variable's initial image or left at zero.
struct EmulatedThreadLocal {
    std::uintptr_t size;
    std::uintptr_t alignment;
    void* place;
    const void* image;
};

void* __emutls_get_address(EmulatedThreadLocal* variable) {
    if (variable->place != nullptr) return variable->place;
    static std::uintptr_t next;
    static std::uintptr_t end;
    const std::uintptr_t alignment = variable->alignment == 0 ? 1 : variable->alignment;
    std::uintptr_t place = (next + alignment - 1) & ~(alignment - 1);
    if (next == 0 || place + variable->size > end) {
        constexpr std::uintptr_t pages = 64 * 1024;
        const std::uintptr_t size = (variable->size + alignment + pages - 1) / pages * pages;
        void* room = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (room == nullptr) {
            static const char message[] = "thread-local storage: the system refused memory for it\r\n";
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, sizeof message - 1, &written, nullptr);
            for (;;) ExitProcess(127);
        }
        end = reinterpret_cast<std::uintptr_t>(room) + size;
        place = (reinterpret_cast<std::uintptr_t>(room) + alignment - 1) & ~(alignment - 1);
    }
    next = place + variable->size;
    if (variable->image != nullptr) __builtin_memcpy(reinterpret_cast<void*>(place), variable->image, variable->size);
    variable->place = reinterpret_cast<void*>(place);
    return variable->place;
}

[[gnu::no_stack_protector]] [[noreturn]] void runtimeStart() {
    // A guard that differs from run to run, made before any guarded function runs.
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    __stack_chk_guard = 0x2B992DDFA232 ^ static_cast<std::uintptr_t>(counter.QuadPart) ^
                        (static_cast<std::uintptr_t>(GetCurrentProcessId()) << 32) ^
                        reinterpret_cast<std::uintptr_t>(&counter);
    // A return from the main body ends the program as halt does.
    const int argumentCount = takeArguments();
    runtime::returnFromMain(programMain(argumentCount, arguments, environment));
}

}  // extern "C"
