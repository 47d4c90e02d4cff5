// Entry of a program on the C library. The program function links it with
// --wrap=main, so that the C library's start-up calls this in place of the
// program's main: a return from main then ends the program as halt does,
// writing what is still buffered, instead of going through exit().
#include "runtime/frame.h"

// The frame starts before the constructors of the program's globals (which
// the C library runs in order of priority, those without one last), so that
// a constructor's write, failure, division or break is the main body's
// alike; the main body's own startRuntime then changes nothing.
[[gnu::constructor(101)]] static void startFrame() { runtime::startRuntime(); }

extern "C" int __real_main(int argumentCount, char** arguments, char** environment);

extern "C" int __wrap_main(int argumentCount, char** arguments, char** environment) {
    runtime::returnFromMain(__real_main(argumentCount, arguments, environment));
}
