// Twenty numbered lines, each written by writeNumberLine().
#include <runtime/frame.h>

#include "subroutines.h"

using namespace runtime;

int main() {
    startRuntime();
    for (Integer number = 1; number <= 20; ++number) writeNumberLine(number);
    halt(0);
}
