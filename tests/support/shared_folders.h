// The system's protection for links in shared folders (Linux's fs.protected_symlinks), set for a
// test's scope where the test may (as the super-user), for tests of planted links.
#pragma once

#include <fstream>

namespace vq::testing {

// Reads fs.protected_symlinks, or -1 where it cannot be read.
inline int protectedSymlinks() {
  std::ifstream in("/proc/sys/fs/protected_symlinks");
  int value = -1;
  in >> value;
  return in ? value : -1;
}

inline bool setProtectedSymlinks(int value) {
  std::ofstream out("/proc/sys/fs/protected_symlinks");
  out << value << "\n";
  out.close();
  return static_cast<bool>(out) && protectedSymlinks() == value;
}

// Sets the system's protection for links in shared folders for the scope, and puts it back.
class ProtectedSymlinks {
public:
  explicit ProtectedSymlinks(int value) : saved_(protectedSymlinks()) {
    set_ = saved_ >= 0 && setProtectedSymlinks(value);
  }
  ProtectedSymlinks(const ProtectedSymlinks &) = delete;
  ProtectedSymlinks &operator=(const ProtectedSymlinks &) = delete;
  ~ProtectedSymlinks() {
    if (set_) {
      setProtectedSymlinks(saved_);
    }
  }
  bool set() const { return set_; }

private:
  int saved_;
  bool set_ = false;
};

} // namespace vq::testing
