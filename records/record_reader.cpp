/*
 * Turns the bytes that a ReadBytes function supplies into checked records. The constructor reads
 * the uncompressed header and then starts the decompressor; each next() inflates one record and
 * the checksum stored behind it, compares them and advances frame_. That counter is both an input
 * of the checksum and the position that fail() names. Once it reaches the header's count,
 * checkEnd() makes sure that neither the zlib stream nor the file goes on.
 */
#include "records/record_reader.h"

#include <zlib.h>

#include <array>
#include <vector>

#include "records/little_endian.h"
#include "records/record_checksum.h"
#include "records/record_header.h"

namespace vq::records {
namespace {

constexpr size_t kInputChunk = size_t{64} << 10;

// Reads exactly `size` bytes unless the input ends; returns how many it read.
size_t readFully(const ReadBytes &read, uint8_t *out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const size_t n = read(out + got, size - got);
    if (n == 0) {
      break;
    }
    got += n;
  }
  return got;
}

} // namespace

struct RecordReader::Stream {
  z_stream z{};
  // Set only after inflateInit succeeds, so a constructor that throws over the header does not
  // call inflateEnd.
  bool started = false;
  bool ended = false; // the zlib stream's end has been read
  std::vector<uint8_t> in = std::vector<uint8_t>(kInputChunk);
  ~Stream() {
    if (started) {
      inflateEnd(&z);
    }
  }
};

RecordReader::RecordReader(std::string file, ReadBytes read)
    : file_(std::move(file)), read_(std::move(read)), stream_(std::make_unique<Stream>()) {
  std::array<uint8_t, kHeaderStartSize> start{};
  if (readFully(read_, start.data(), start.size()) != start.size()) {
    throw RecordError(file_ + ": not a record file (shorter than its header)");
  }
  std::vector<uint8_t> bytes(start.begin(), start.end());
  // The first bytes had to be read alone to learn the full size. The subtraction below relies on
  // headerSize() giving at least kHeaderStartSize.
  bytes.resize(headerSize(start, file_));
  const size_t rest = bytes.size() - start.size();
  if (readFully(read_, bytes.data() + start.size(), rest) != rest) {
    throw RecordError(file_ + ": truncated in its header");
  }
  header_ = parseHeader(bytes, file_);
  if (inflateInit(&stream_->z) != Z_OK) {
    throw RecordError(file_ + ": cannot start the decompressor (out of memory)");
  }
  stream_->started = true;
  // With no frames next() returns false at once and never reaches its own call of checkEnd(), so
  // the end is checked here.
  if (header_.frameCount == 0) {
    checkEnd();
  }
}

RecordReader::~RecordReader() = default;

void RecordReader::fail(const std::string &what) const {
  const std::string count = std::to_string(header_.frameCount);
  throw RecordError(file_ + ": " + what +
                    (frame_ < header_.frameCount ? " at frame " + std::to_string(frame_) + " of " +
                                                       count + " (frames count from 0)"
                                                 : " after the last of its " + count + " frames"));
}

bool RecordReader::inflateExactly(uint8_t *out, size_t size) {
  z_stream &z = stream_->z;
  z.next_out = out;
  z.avail_out = static_cast<uInt>(size);
  while (z.avail_out > 0) {
    if (stream_->ended) {
      return false;
    }
    // Refilled only when empty: one chunk can hold many records, and what is left in it serves the
    // next call.
    if (z.avail_in == 0) {
      const size_t got = read_(stream_->in.data(), stream_->in.size());
      if (got == 0) {
        fail("truncated");
      }
      z.next_in = stream_->in.data();
      z.avail_in = static_cast<uInt>(got);
    }
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      stream_->ended = true;
    } else if (result == Z_NEED_DICT || result == Z_DATA_ERROR) {
      fail(std::string("corrupt (") + (z.msg != nullptr ? z.msg : "bad compressed data") + ")");
    } else if (result == Z_MEM_ERROR) {
      // Z_BUF_ERROR only means that this round made no progress; the loop goes on and fetches more
      // input.
      fail("out of memory");
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      fail("decompressor error " + std::to_string(result));
    }
  }
  return true;
}

bool RecordReader::next(std::span<uint8_t, kRecordSize> out) {
  if (frame_ >= header_.frameCount) {
    return false;
  }
  std::array<uint8_t, kChecksumBytes> check{};
  if (!inflateExactly(out.data(), out.size()) || !inflateExactly(check.data(), check.size())) {
    fail("the records end");
  }
  // The data is already in `out` when this throws, so the buffer counts only if next() returns
  // true.
  if (getLittle<uint32_t>(check, 0) != recordChecksum(frame_, out)) {
    fail("corrupt (the record's checksum does not match)");
  }
  ++frame_;
  if (frame_ == header_.frameCount) {
    checkEnd();
  }
  return true;
}

// After the last record: the stream ends there, and the file with it.
void RecordReader::checkEnd() {
  uint8_t extra = 0;
  // Asking for one byte too many makes inflate read on through the zlib trailer, which may still
  // be unread when the last record is complete.
  if (inflateExactly(&extra, 1)) {
    fail("a record beyond the header's count");
  }
  // Surplus bytes can sit in the chunk already read or still be in the input, so both are tested.
  if (stream_->z.avail_in > 0 || read_(&extra, 1) > 0) {
    throw RecordError(file_ + ": bytes after the end of the records");
  }
}

} // namespace vq::records
