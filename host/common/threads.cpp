/*
 * Starts threads with a readable error when one is refused, and finds out which resource is
 * lacking by briefly trying to take each.
 */
#include "host/common/threads.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "playerkit/host_error.h"

namespace vq::host {

std::string lessResourceAdvice() {
  return "the process has met its limit of memory or threads (ulimit -v, ulimit -u); a smaller "
         "--size or a lower --threads needs less";
}

std::thread startThread(const std::string &what, std::function<void()> work) {
  try {
    return std::thread(std::move(work));
  } catch (const std::system_error &error) {
    throw HostError("cannot start a thread " + what + " (" + error.code().message() +
                    "): " + lessResourceAdvice());
  }
}

namespace {

void *nothing(void *) { return nullptr; }

} // namespace

std::string missingResource(size_t bytes) {
  // malloc(0) may return null even with memory to spare, so at least one byte is asked for.
  void *const block = std::malloc(bytes > 0 ? bytes : 1);
  if (block == nullptr) {
    return "memory";
  }
  // Freed before the thread is tried, so the block cannot use up memory its stack needs.
  std::free(block);
  pthread_t thread{};
  if (pthread_create(&thread, nullptr, nothing, nullptr) != 0) {
    return "a thread";
  }
  pthread_join(thread, nullptr);
  return "";
}

} // namespace vq::host
