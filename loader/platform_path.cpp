/*
 * On Windows, turns "/tmp/a.dll" into "Z:\tmp\a.dll" and "b/c.dll" into "b\c.dll"; elsewhere
 * changes nothing.
 */
#include "loader/platform_path.h"

namespace vq::loader {

std::string platformPath(std::string path) {
#if defined(_WIN32)
  if (!path.empty() && path.front() == '/') {
    path.insert(0, "Z:");
  }
  for (char &c : path) {
    if (c == '/') {
      c = '\\';
    }
  }
#endif
  return path;
}

} // namespace vq::loader
