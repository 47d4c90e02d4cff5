// 30000 squared again and again until the product overflows, in square().
#include <runtime/frame.h>
#include <runtime/real48.h>

#include "subroutines.h"

using namespace runtime;

Real48 value;

int main() {
    startRuntime();
    value = realFromInteger(30000);
    for (Integer step = 0; step < 8; ++step) value = square(value);
    halt(0);
}
