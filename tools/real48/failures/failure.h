// The tool's one way of failing: a Failure thrown up to where a command's
// outcome is decided, carrying its message and the exit status it means.
#pragma once

#include <stdexcept>
#include <string>

namespace real48tool {

enum Status : int {
    success = 0,
    valueFailure = 1,  // a value or a file that could not be handled
    usageFailure = 2,  // an unknown command or option, a missing or extra argument
};

class Failure : public std::runtime_error {
   public:
    Failure(Status status, const std::string& message) : std::runtime_error(message), status_(status) {}
    Status status() const { return status_; }

   private:
    Status status_;
};

[[noreturn]] inline void failValue(const std::string& message) { throw Failure(valueFailure, message); }
[[noreturn]] inline void failUsage(const std::string& message) { throw Failure(usageFailure, message); }

}  // namespace real48tool
