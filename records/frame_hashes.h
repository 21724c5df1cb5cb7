// Frame hashes in the layout of ffmpeg's framemd5 muxer: a few header lines, then one line per
// frame with its number, duration, size and the MD5 of its pixels, so that the hash column can
// be compared with `ffmpeg -i OUT -f framemd5 -` for a lossless RGBA output.
//
// A frame's bytes are its visible width x height pixels, rows top first, each pixel R, G, B, A
// (the module's packed word 0xAABBGGRR read lowest byte first), as rawvideo rgba holds them; the
// spare pixels of a wider pitch are not part of it. The header is that of ffmpeg's
// -fflags bitexact (no #software line), so two programs that draw the same frames write the
// same file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "records/md5.h"

namespace vq::records {

// The header lines, each ending in '\n', for frames of `width` x `height` at
// `fpsNumerator` / `fpsDenominator` frames per second.
std::string frameHashHeader(uint32_t fpsNumerator, uint32_t fpsDenominator, int32_t width,
                            int32_t height);

// One frame's line: "0,     frame,     frame,        1,     size, <32 hex digits>\n".
std::string frameHashLine(int64_t frame, int64_t size, const Md5Digest &digest);

// Hashes frames and writes their lines to a stream that the caller keeps open.
class FrameHashWriter {
public:
  // Writes the header. `file` names the stream in messages. Throws a std::runtime_error if the
  // stream cannot be written.
  FrameHashWriter(std::FILE *stream, std::string file, uint32_t fpsNumerator,
                  uint32_t fpsDenominator, int32_t width, int32_t height);

  // The line of frame `frame`, whose `height` rows of `width` pixels begin `pitch` words apart
  // at `pixels`.
  void add(int64_t frame, const uint32_t *pixels, int32_t pitch);

private:
  void write(const std::string &text);

  std::FILE *stream_;
  std::string file_;
  int32_t width_;
  int32_t height_;
  std::vector<uint8_t> row_;
  Md5 md5_;
};

} // namespace vq::records
