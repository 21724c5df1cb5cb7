/*
 * Builds the module's path by asking the system for the running program's file and replacing its
 * last component, so the working folder does not matter.
 */
#include "replay/module_path.h"

#include <stdexcept>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vq::replay {
namespace {

#if defined(_WIN32)
constexpr const char *kModuleFile = "velquorandine.dll";
constexpr char kSeparator = '\\';

std::string programPath() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      throw std::runtime_error("cannot find this program's own file");
    }
    // A path that does not fit is cut and its length reported as the buffer's size, so the buffer
    // is doubled until the length is smaller.
    if (length < path.size()) {
      return std::string(path.data(), length);
    }
    path.resize(path.size() * 2);
  }
}
#else
constexpr const char *kModuleFile = "libvelquorandine.so";
constexpr char kSeparator = '/';

std::string programPath() {
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path without an error, so a full buffer counts as failure: 4095 bytes
  // pass, 4096 do not.
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) {
    throw std::runtime_error("cannot find this program's own file (/proc/self/exe)");
  }
  return std::string(path.data(), static_cast<size_t>(length));
}
#endif

} // namespace

std::string moduleBesideProgram() {
  const std::string program = programPath();
  const size_t slash = program.find_last_of(kSeparator);
  return (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + kModuleFile;
}

} // namespace vq::replay
