// A path as this platform's file functions take it.
#pragma once

#include <string>

namespace vq::loader {

// `path` in this platform's form. On Windows a Unix path (the build hands those over when the
// program runs under Wine) is taken as one on drive Z:, where Wine shows the Unix file system,
// and forward slashes become backslashes; elsewhere the path is returned as it is.
std::string platformPath(std::string path);

} // namespace vq::loader
