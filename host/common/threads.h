// Threads and memory that the process may be refused: under a limit on its address space or on
// the user's processes, starting a thread or allocating fails, and the render ends with a
// message naming what it could not have instead of a signal or a bare system error.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace vq::host {

// Starts `work` on a new thread. Throws a HostError naming `what` ("for the encoding") and the
// reason when no thread can be had.
std::thread startThread(const std::string &what, std::function<void()> work);

// What the process cannot have at this moment, for the message of a library call that failed
// without saying why (an encoder's "Generic error in an external library"): "memory" when
// `bytes` more cannot be allocated, "a thread" when no thread can be started, else empty.
std::string missingResource(size_t bytes);

// The advice that goes with a missing resource, for the end of a message.
std::string lessResourceAdvice();

} // namespace vq::host
