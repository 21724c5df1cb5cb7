// The record file reader on arbitrary bytes. The first byte chooses what the rest is:
//   0: a whole file, header and all;
//   1: the compressed part behind a valid header, whose frame count is the next byte, so that
//      the fuzzer reaches the records without forging a header checksum;
//   2: a valid file of records made from the rest, then cut or changed at a place the last
//      bytes choose.
// Every file is either read to its end or refused with a RecordError; one read to its end
// holds the number of frames its header counts and writes back to a file that reads the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz/check.h"
#include "records/record_header.h"
#include "records/record_reader.h"
#include "records/record_writer.h"

namespace {

using vq::fuzz::check;
using vq::records::kRecordSize;
using vq::records::RecordError;
using vq::records::RecordHeader;
using Record = std::array<uint8_t, kRecordSize>;
using Bytes = std::vector<uint8_t>;

// Frames beyond this are not checked whole, so that one input stays fast.
constexpr uint64_t kMostFrames = 64;

struct Read {
  bool clean = false;
  RecordHeader header;
  std::vector<Record> records;
};

Read readAll(const Bytes &bytes) {
  Read read;
  size_t at = 0;
  try {
    vq::records::RecordReader reader("fuzz.vqrec", [&](uint8_t *out, size_t size) {
      const size_t n = std::min(size, bytes.size() - at);
      std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(at), n, out);
      at += n;
      return n;
    });
    read.header = reader.header();
    Record record{};
    while (read.records.size() < kMostFrames && reader.next(record)) {
      read.records.push_back(record);
    }
    read.clean = reader.nextFrame() == reader.header().frameCount;
  } catch (const RecordError &) {
    read.clean = false;
  }
  return read;
}

Bytes writeAll(const RecordHeader &header, const std::vector<Record> &records) {
  Bytes bytes;
  vq::records::RecordWriter writer("fuzz.vqrec", header, [&](const uint8_t *data, size_t size) {
    bytes.insert(bytes.end(), data, data + size);
  });
  for (const Record &record : records) {
    writer.append(record);
  }
  writer.finish();
  return bytes;
}

RecordHeader someHeader(uint64_t frames) {
  RecordHeader header;
  header.frameCount = frames;
  header.analysisRate = 44100;
  header.floorDb = -70.0;
  header.ceilingDb = -10.0;
  header.sourceRate = 44100;
  header.sourceName = "fuzz.wav";
  return header;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint8_t mode = input.ConsumeIntegral<uint8_t>() % 3;
  Bytes file;
  if (mode == 0) {
    file = input.ConsumeRemainingBytes<uint8_t>();
  } else if (mode == 1) {
    file = vq::records::headerBytes(someHeader(input.ConsumeIntegral<uint8_t>() % 8), "fuzz");
    const Bytes rest = input.ConsumeRemainingBytes<uint8_t>();
    file.insert(file.end(), rest.begin(), rest.end());
  } else {
    const auto place = input.ConsumeIntegral<uint32_t>();
    const auto change = input.ConsumeIntegral<uint8_t>();
    const Bytes body = input.ConsumeRemainingBytes<uint8_t>();
    std::vector<Record> records((body.size() + kRecordSize - 1) / kRecordSize);
    for (size_t i = 0; i < body.size(); ++i) {
      records[i / kRecordSize][i % kRecordSize] = body[i];
    }
    records.resize(std::min<size_t>(records.size(), kMostFrames));
    file = writeAll(someHeader(records.size()), records);
    const size_t at = place % (file.size() + 1);
    if (change == 0 || at == file.size()) {
      file.resize(at); // cut
    } else {
      file[at] ^= change;
    }
  }

  const Read read = readAll(file);
  if (read.clean && read.header.frameCount <= kMostFrames) {
    check(read.records.size() == read.header.frameCount, "a clean read holds every frame");
    const Read again = readAll(writeAll(read.header, read.records));
    check(again.clean, "what was read writes back to a file that reads");
    check(again.header == read.header, "the header writes back the same");
    check(again.records == read.records, "the records write back the same");
  }
  return 0;
}
