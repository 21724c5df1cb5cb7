/*
 * Compresses records into one zlib stream behind an uncompressed header and hands the output to a
 * WriteBytes function. The constructor writes the header, append() adds a record and its checksum,
 * and finish() must come last, because the destructor frees the compressor without ending the
 * stream.
 */
#include "records/record_writer.h"

#include <zlib.h>

#include <array>
#include <vector>

#include "records/little_endian.h"
#include "records/record_checksum.h"
#include "records/record_header.h"

namespace vq::records {
namespace {

constexpr size_t kOutputChunk = size_t{64} << 10;

} // namespace

struct RecordWriter::Stream {
  z_stream z{};
  std::vector<uint8_t> out = std::vector<uint8_t>(kOutputChunk);
  ~Stream() { deflateEnd(&z); }
};

RecordWriter::RecordWriter(std::string file, const RecordHeader &header, WriteBytes write)
    : file_(std::move(file)), frameCount_(header.frameCount), write_(std::move(write)),
      stream_(std::make_unique<Stream>()) {
  const std::vector<uint8_t> bytes = headerBytes(header, file_);
  // The header is built and the compressor started before the first write, so a failure of either
  // leaves the output untouched.
  if (deflateInit(&stream_->z, Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw RecordError(file_ + ": cannot start the compressor (out of memory)");
  }
  write_(bytes.data(), bytes.size());
}

RecordWriter::~RecordWriter() = default;

void RecordWriter::deflateAll(const uint8_t *bytes, size_t size, bool last) {
  z_stream &z = stream_->z;
  z.next_in = const_cast<Bytef *>(bytes); // zlib's interface; it does not write there
  z.avail_in = static_cast<uInt>(size);
  int result = Z_OK;
  do {
    z.next_out = stream_->out.data();
    z.avail_out = static_cast<uInt>(stream_->out.size());
    result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    if (result == Z_STREAM_ERROR) {
      throw RecordError(file_ + ": the compressor failed");
    }
    // deflate may hold its output back, so this can be a write of 0 bytes. A completely filled
    // buffer may mean that more is waiting, hence another round; the last call goes on until
    // Z_STREAM_END.
    write_(stream_->out.data(), stream_->out.size() - z.avail_out);
  } while (z.avail_out == 0 || (last && result != Z_STREAM_END));
}

void RecordWriter::append(std::span<const uint8_t, kRecordSize> record) {
  if (finished_ || frames_ >= frameCount_) {
    throw RecordError(file_ + ": more records than the " + std::to_string(frameCount_) +
                      " frames the header counts");
  }
  std::array<uint8_t, kChecksumBytes> check{};
  // The checksum takes the number of frames before this one, the same index the reader uses, so
  // frames_ is raised only afterwards.
  putLittle(std::span<uint8_t>(check), 0, recordChecksum(frames_, record));
  deflateAll(record.data(), record.size(), false);
  deflateAll(check.data(), check.size(), false);
  ++frames_;
}

void RecordWriter::finish() {
  if (frames_ != frameCount_) {
    throw RecordError(file_ + ": " + std::to_string(frames_) + " records written, but the " +
                      "header counts " + std::to_string(frameCount_));
  }
  // A second call does nothing, so the stream is ended once.
  if (!finished_) {
    deflateAll(nullptr, 0, true);
    finished_ = true;
  }
}

} // namespace vq::records
