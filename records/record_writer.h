// Writes a record file as the frames come: the header first, then each record through one zlib
// stream, so memory stays the same whatever the number of frames.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "records/record_format.h"
#include "records/record_stream.h"

namespace vq::records {

class RecordWriter {
public:
  // Writes the header of `header` (whose frameCount says how many records will follow) through
  // `write`. `file` names the output in messages. Throws a RecordError.
  RecordWriter(std::string file, const RecordHeader &header, WriteBytes write);
  ~RecordWriter();
  RecordWriter(const RecordWriter &) = delete;
  RecordWriter &operator=(const RecordWriter &) = delete;

  // The record of the next frame. Throws a RecordError beyond the header's frame count or when
  // the output fails.
  void append(std::span<const uint8_t, kRecordSize> record);
  // Ends the stream. Throws a RecordError unless every frame the header counts was appended.
  void finish();

private:
  struct Stream;
  void deflateAll(const uint8_t *bytes, size_t size, bool last);

  std::string file_;
  uint64_t frameCount_;
  uint64_t frames_ = 0;
  bool finished_ = false;
  WriteBytes write_;
  std::unique_ptr<Stream> stream_;
};

} // namespace vq::records
