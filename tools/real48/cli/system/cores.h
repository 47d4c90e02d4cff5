// The cores the process may run on, and the most threads the tool takes.
#pragma once

namespace real48tool {

// --jobs' largest value.
inline constexpr unsigned mostJobs = 1024;

// The cores the process may run on (its affinity mask), at most mostJobs:
// --jobs by default.
unsigned availableCores();

}  // namespace real48tool
