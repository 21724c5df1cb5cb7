/*
 * Writes one text line per drawn frame, with the MD5 of its visible pixels, below a header that
 * the constructor writes once. add() unpacks each picture row into row_ as bytes, feeds it to
 * md5_, then formats the finished digest with frameHashLine. Header and frame lines leave through
 * the same write(), which throws on a short write.
 */
#include "records/frame_hashes.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "safefile/write_failure.h"

namespace vq::records {
namespace {

constexpr int32_t kBytesPerPixel = 4;

} // namespace

std::string frameHashHeader(uint32_t fpsNumerator, uint32_t fpsDenominator, int32_t width,
                            int32_t height) {
  // One frame lasts one tick of the time base 1 / fps, in lowest terms.
  const uint32_t common = std::gcd(fpsNumerator, fpsDenominator);
  // A tick is the inverse of the rate, so the denominator comes first: 30000/1001 frames per
  // second gives 1001/30000, and 50/2 gives 1/25.
  const std::string timeBase =
      std::to_string(fpsDenominator / common) + "/" + std::to_string(fpsNumerator / common);
  return "#format: frame checksums\n"
         "#version: 2\n"
         "#hash: MD5\n"
         "#tb 0: " +
         timeBase +
         "\n"
         "#media_type 0: video\n"
         "#codec_id 0: rawvideo\n"
         "#dimensions 0: " +
         std::to_string(width) + "x" + std::to_string(height) +
         "\n"
         "#sar 0: 0/1\n"
         "#stream#, dts,        pts, duration,     size, hash\n";
}

std::string frameHashLine(int64_t frame, int64_t size, const Md5Digest &digest) {
  char line[128];
  // At their widest the fields take 79 characters and the digest 32 more, so 128 bytes hold the
  // line and its terminator.
  int length =
      std::snprintf(line, sizeof line, "0, %10" PRId64 ", %10" PRId64 ", %8d, %8" PRId64 ", ",
                    frame, frame, 1, size);
  for (const uint8_t byte : digest) {
    length += std::snprintf(line + length, sizeof line - static_cast<size_t>(length), "%02x",
                            static_cast<unsigned>(byte));
  }
  return std::string(line, static_cast<size_t>(length)) + "\n";
}

FrameHashWriter::FrameHashWriter(std::FILE *stream, std::string file, uint32_t fpsNumerator,
                                 uint32_t fpsDenominator, int32_t width, int32_t height)
    : stream_(stream), file_(std::move(file)), width_(width), height_(height),
      row_(static_cast<size_t>(width) * kBytesPerPixel) {
  write(frameHashHeader(fpsNumerator, fpsDenominator, width, height));
}

void FrameHashWriter::add(int64_t frame, const uint32_t *pixels, int32_t pitch) {
  for (int32_t y = 0; y < height_; ++y) {
    // Widened before the multiplication, so that the offset of a late row with a wide pitch does
    // not overflow 32 bits.
    const uint32_t *word = pixels + static_cast<ptrdiff_t>(y) * pitch;
    uint8_t *byte = row_.data();
    // R, G, B, A: the word's bytes from the lowest, whatever the machine's byte order
    for (int32_t x = 0; x < width_; ++x, byte += kBytesPerPixel) {
      byte[0] = static_cast<uint8_t>(word[x]);
      byte[1] = static_cast<uint8_t>(word[x] >> 8);
      byte[2] = static_cast<uint8_t>(word[x] >> 16);
      byte[3] = static_cast<uint8_t>(word[x] >> 24);
    }
    md5_.update(row_);
  }
  const int64_t size = int64_t{width_} * height_ * kBytesPerPixel;
  // finish() also resets md5_, so one object serves every frame in turn; a 1280 x 720 frame is
  // reported as 3686400 bytes.
  write(frameHashLine(frame, size, md5_.finish()));
}

void FrameHashWriter::write(const std::string &text) {
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
    throw std::runtime_error(
        file_ + ": cannot write the frame hashes: " + safefile::writeFailureReason(errno));
  }
}

} // namespace vq::records
