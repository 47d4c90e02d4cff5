// Entry of a program on the C library. The program function links it with
// --wrap=main, so that the C library's start-up calls this in place of the
// program's main: a return from main then ends the program as halt does,
// writing what is still buffered, instead of going through exit().
#include "runtime/frame.h"

// The frame starts before the constructors of the program's globals, so
// that a constructor's write, failure, division or break is the main body's
// alike; the main body's own startRuntime then changes nothing. The C library
// runs the constructors in order of priority, and those of one priority in
// the order of the link, which puts the program's own objects first: a
// constructor of the run time's, even one of the first priority, could come
// after the program's. It starts the frame from the pre-initialisation table
// instead, which the C library runs before every constructor of any priority.
namespace {
void startFrame(int, char**, char**) { runtime::startRuntime(); }
[[gnu::used, gnu::section(".preinit_array")]] void (*const startFrameEntry)(int, char**, char**) = startFrame;
}  // namespace

extern "C" int __real_main(int argumentCount, char** arguments, char** environment);

// The first use of a thread-local object whose type has a destructor
// registers it with __cxa_thread_atexit, which the program function links
// wrapped (--wrap=__cxa_thread_atexit) to come here. The registration
// succeeds and is dropped: no way out of a program runs destructors (see
// returnFromMain). Without it the C++ run-time library, which has the
// function, would be loaded for the one call; code that links the library
// without the program function keeps that one. (start.cpp has it for a
// program without the C library.)
extern "C" int __wrap___cxa_thread_atexit(void (*)(void*), void*, void*) { return 0; }

extern "C" int __wrap_main(int argumentCount, char** arguments, char** environment) {
    runtime::returnFromMain(__real_main(argumentCount, arguments, environment));
}
