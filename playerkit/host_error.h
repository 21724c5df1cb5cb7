// The one error type of the preview host: a message that names what was wrong, for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace vq::host {

// Thrown by every stage for bad input or a failing library call; main() prints the message
// and exits non-zero. Usage errors (a bad option value) are told apart so that the exit status
// can say so.
class HostError : public std::runtime_error {
public:
  explicit HostError(const std::string &message) : std::runtime_error(message) {}
};

class UsageError : public HostError {
public:
  explicit UsageError(const std::string &message) : HostError(message) {}
};

} // namespace vq::host
