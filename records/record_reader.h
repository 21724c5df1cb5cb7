// Reads a record file frame by frame, checking as it goes: the header when it is opened, then
// each record's checksum, the stream's integrity and its end. Memory stays the same whatever
// the number of frames.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "records/record_format.h"
#include "records/record_stream.h"

namespace vq::records {

class RecordReader {
public:
  // Reads and checks the header through `read`. `file` names the input in messages. Throws a
  // RecordError for another kind of file, a newer version (named) or a corrupt header.
  RecordReader(std::string file, ReadBytes read);
  ~RecordReader();
  RecordReader(const RecordReader &) = delete;
  RecordReader &operator=(const RecordReader &) = delete;

  const RecordHeader &header() const { return header_; }
  // The frame the next call of next() reads.
  uint64_t nextFrame() const { return frame_; }

  // Fills `out` with the record of the next frame and returns true; false once every frame has
  // been read. Reading the last frame also checks the end of the file. Throws a RecordError
  // naming the frame where the file is truncated or corrupt.
  bool next(std::span<uint8_t, kRecordSize> out);

private:
  struct Stream;
  // Inflates exactly `size` bytes into `out`; false if the stream ended first.
  bool inflateExactly(uint8_t *out, size_t size);
  void checkEnd();
  [[noreturn]] void fail(const std::string &what) const;

  std::string file_;
  ReadBytes read_;
  RecordHeader header_;
  uint64_t frame_ = 0;
  std::unique_ptr<Stream> stream_;
};

} // namespace vq::records
