// MD5 digests by the platform's own facility: libavutil's (the one ffmpeg's framemd5 uses) on
// Linux, the system's CryptoAPI on Windows.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace vq::records {

using Md5Digest = std::array<uint8_t, 16>;

class Md5 {
public:
  // Throws a std::runtime_error if the platform cannot make a digest.
  Md5();
  ~Md5();
  Md5(const Md5 &) = delete;
  Md5 &operator=(const Md5 &) = delete;

  void update(std::span<const uint8_t> bytes);
  // The digest of everything since construction or the last finish(), which starts anew.
  Md5Digest finish();

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace vq::records
