// Entry of a program on the C library. The program function links it with
// --wrap=main, so that the C library's start-up calls this in place of the
// program's main: a return from main then ends the program as halt does,
// writing what is still buffered, instead of going through exit().
#include "runtime/frame.h"

extern "C" int __real_main(int argumentCount, char** arguments, char** environment);

extern "C" int __wrap_main(int argumentCount, char** arguments, char** environment) {
    runtime::returnFromMain(__real_main(argumentCount, arguments, environment));
}
