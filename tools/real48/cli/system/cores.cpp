/*
 * Counts the cores in the affinity mask, giving 1 where the mask cannot be read or comes empty.
 */
#include "cli/system/cores.h"

#include <sched.h>

namespace real48tool {

unsigned availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count < 1 ? 1 : count > static_cast<int>(mostJobs) ? mostJobs : static_cast<unsigned>(count);
}

}  // namespace real48tool
