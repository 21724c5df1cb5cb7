/*
 * Converts a RecordHeader to the bytes that open a record file, and back. headerBytes() does the
 * writing. Reading takes two steps: headerSize() judges the first bytes and tells how long the
 * header is, then parseHeader() takes that whole block. headerProblem() holds the rules on values
 * for both directions, so a header that can be written is also accepted when read. `file` serves
 * only to name the file in the RecordError that each failure throws.
 */
#include "records/record_header.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "records/little_endian.h"

namespace vq::records {
namespace {

// Where each field stands (record_format.h).
constexpr size_t kVersionAt = 8;
constexpr size_t kHeaderSizeAt = 12;
constexpr size_t kFpsNumeratorAt = 16;
constexpr size_t kFpsDenominatorAt = 20;
constexpr size_t kFrameCountAt = 24;
constexpr size_t kRecordSizeAt = 32;
constexpr size_t kAnalysisRateAt = 36;
constexpr size_t kBandsAt = 40;
constexpr size_t kOffsetAt = 44;
constexpr size_t kFloorAt = 52;
constexpr size_t kCeilingAt = 60;
constexpr size_t kLongestBarAt = 68;
constexpr size_t kSourceSamplesAt = 72;
constexpr size_t kSourceRateAt = 80;
constexpr size_t kNameSizeAt = 84;
constexpr size_t kNameAt = 88;
constexpr size_t kChecksumSize = 4;
// 88 + 4 = 92: moving the name or resizing the checksum without changing kFixedHeaderSize stops
// the build.
static_assert(kNameAt + kChecksumSize == kFixedHeaderSize);

// The rate's two parts are stored unsigned but must also fit an int32_t.
constexpr uint32_t kMaxRatePart = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
// Keeps the count, and so each frame number, within an int64_t.
constexpr uint64_t kMaxFrames = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

uint32_t checksum(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(
      crc32(0L, bytes.data(), static_cast<uInt>(bytes.size()))); // a header is a few kB at most
}

} // namespace

// Returns the first rule that the header breaks, worded to follow a prefix from the caller, or an
// empty string when it breaks none. The version is not judged here; headerBytes() and headerSize()
// do that.
std::string headerProblem(const RecordHeader &header) {
  if (header.fpsNumerator == 0 || header.fpsDenominator == 0 ||
      header.fpsNumerator > kMaxRatePart || header.fpsDenominator > kMaxRatePart) {
    return "the frame rate " + std::to_string(header.fpsNumerator) + "/" +
           std::to_string(header.fpsDenominator) + " is not a positive ratio of 32-bit numbers";
  }
  if (header.frameCount > kMaxFrames) {
    return "the frame count " + std::to_string(header.frameCount) + " is out of range";
  }
  if (header.analysisRate == 0 || header.sourceRate == 0) {
    return "a sample rate is 0";
  }
  // A Bands cast from a file's number can hold a value that is no enumerator, such as 2.
  if (header.bands != Bands::Linear && header.bands != Bands::Log) {
    return "the bands " + std::to_string(static_cast<uint32_t>(header.bands)) +
           " are neither 0 (linear) nor 1 (log)";
  }
  // The strict comparison also refuses an empty window, such as a floor and a ceiling both at -60
  // dB. NaN and infinities fail isfinite().
  if (!std::isfinite(header.offsetMs) || !std::isfinite(header.floorDb) ||
      !std::isfinite(header.ceilingDb) || !(header.floorDb < header.ceilingDb)) {
    return "the offset or the decibel window is not a finite range";
  }
  if (header.longestBar == 0 || header.longestBar > kMaxLongestBar) {
    return "the longest bar " + std::to_string(header.longestBar) + " is not 1 to 255";
  }
  if (header.sourceName.size() > kMaxNameBytes) {
    return "the source's name is longer than " + std::to_string(kMaxNameBytes) + " bytes";
  }
  return "";
}

std::vector<uint8_t> headerBytes(const RecordHeader &header, const std::string &file) {
  if (header.version != kFormatVersion) {
    throw RecordError(file + ": this program writes version " + std::to_string(kFormatVersion) +
                      " of the record format only");
  }
  // Checked before anything is sized: the name is then at most 4096 bytes, so the cast below loses
  // nothing.
  if (const std::string problem = headerProblem(header); !problem.empty()) {
    throw RecordError(file + ": cannot write this header: " + problem);
  }
  const auto nameSize = static_cast<uint32_t>(header.sourceName.size());
  // A name of 5 bytes gives 92 + 5 = 97 bytes, the total that the header size field records.
  std::vector<uint8_t> bytes(kFixedHeaderSize + nameSize);
  std::copy(kMagic.begin(), kMagic.end(), bytes.begin());
  const std::span<uint8_t> out(bytes);
  putLittle(out, kVersionAt, header.version);
  putLittle(out, kHeaderSizeAt, static_cast<uint32_t>(bytes.size()));
  putLittle(out, kFpsNumeratorAt, header.fpsNumerator);
  putLittle(out, kFpsDenominatorAt, header.fpsDenominator);
  putLittle(out, kFrameCountAt, header.frameCount);
  putLittle(out, kRecordSizeAt, kRecordSize);
  putLittle(out, kAnalysisRateAt, header.analysisRate);
  putLittle(out, kBandsAt, static_cast<uint32_t>(header.bands));
  putLittle(out, kOffsetAt, header.offsetMs);
  putLittle(out, kFloorAt, header.floorDb);
  putLittle(out, kCeilingAt, header.ceilingDb);
  putLittle(out, kLongestBarAt, header.longestBar);
  putLittle(out, kSourceSamplesAt, header.sourceSamples);
  putLittle(out, kSourceRateAt, header.sourceRate);
  putLittle(out, kNameSizeAt, nameSize);
  std::copy(header.sourceName.begin(), header.sourceName.end(), bytes.begin() + kNameAt);
  const size_t checksumAt = bytes.size() - kChecksumSize;
  // Must come last, as it covers each byte before it. With 97 bytes it stands at 93 and covers 0
  // to 92.
  putLittle(out, checksumAt, checksum(out.first(checksumAt)));
  return bytes;
}

uint32_t headerSize(std::span<const uint8_t, kHeaderStartSize> start, const std::string &file) {
  // The magic is tested first, so that an unrelated file is called just that and not a record file
  // of some odd version.
  if (!std::equal(kMagic.begin(), kMagic.end(), start.begin())) {
    throw RecordError(file + ": not a record file (it does not begin with the .vqrec magic)");
  }
  const auto version = getLittle<uint32_t>(start, kVersionAt);
  if (version == 0 || version > kFormatVersion) {
    throw RecordError(file + ": version " + std::to_string(version) +
                      " of the record format; this program reads version " +
                      std::to_string(kFormatVersion) +
                      (version > kFormatVersion ? ": record it again, or use a newer program"
                                                : ", and no version 0 exists"));
  }
  const auto size = getLittle<uint32_t>(start, kHeaderSizeAt);
  // Accepts 92 to 4188 bytes, so a corrupt field cannot make the caller fetch a huge header.
  if (size < kFixedHeaderSize || size > kFixedHeaderSize + kMaxNameBytes) {
    throw RecordError(file + ": corrupt header (a header size of " + std::to_string(size) +
                      " bytes)");
  }
  return size;
}

// Expects exactly the number of bytes that headerSize() returned, since the checksum is looked for
// in the last four. The magic and the version's range are not tested again here.
RecordHeader parseHeader(std::span<const uint8_t> bytes, const std::string &file) {
  const auto corrupt = [&file](const std::string &why) {
    return RecordError(file + ": corrupt header (" + why + ")");
  };
  // Without this the subtraction below could wrap, and the fixed offsets could lie beyond the end.
  if (bytes.size() < kFixedHeaderSize) {
    throw corrupt("shorter than " + std::to_string(kFixedHeaderSize) + " bytes");
  }
  const size_t checksumAt = bytes.size() - kChecksumSize;
  if (getLittle<uint32_t>(bytes, checksumAt) != checksum(bytes.first(checksumAt))) {
    throw corrupt("its checksum does not match");
  }
  // The checksum holds, so the sizes were written as they stand; they are checked all the same.
  const auto nameSize = getLittle<uint32_t>(bytes, kNameSizeAt);
  // This equality is what lets subspan() below take nameSize bytes: a block of 97 must state a
  // name of 5.
  if (kFixedHeaderSize + static_cast<size_t>(nameSize) != bytes.size()) {
    throw corrupt("a name of " + std::to_string(nameSize) + " bytes in a header of " +
                  std::to_string(bytes.size()));
  }
  if (const auto recordSize = getLittle<uint32_t>(bytes, kRecordSizeAt);
      recordSize != kRecordSize) {
    throw corrupt("records of " + std::to_string(recordSize) + " bytes, not " +
                  std::to_string(kRecordSize));
  }
  RecordHeader header;
  header.version = getLittle<uint32_t>(bytes, kVersionAt);
  header.fpsNumerator = getLittle<uint32_t>(bytes, kFpsNumeratorAt);
  header.fpsDenominator = getLittle<uint32_t>(bytes, kFpsDenominatorAt);
  header.frameCount = getLittle<uint64_t>(bytes, kFrameCountAt);
  header.analysisRate = getLittle<uint32_t>(bytes, kAnalysisRateAt);
  // The number is cast unchecked; headerProblem() below refuses any value but 0 and 1.
  header.bands = static_cast<Bands>(getLittle<uint32_t>(bytes, kBandsAt));
  header.offsetMs = getLittle<double>(bytes, kOffsetAt);
  header.floorDb = getLittle<double>(bytes, kFloorAt);
  header.ceilingDb = getLittle<double>(bytes, kCeilingAt);
  header.longestBar = getLittle<uint32_t>(bytes, kLongestBarAt);
  header.sourceSamples = getLittle<uint64_t>(bytes, kSourceSamplesAt);
  header.sourceRate = getLittle<uint32_t>(bytes, kSourceRateAt);
  const std::span<const uint8_t> name = bytes.subspan(kNameAt, nameSize);
  header.sourceName.assign(name.begin(), name.end());
  // A matching checksum shows only that the bytes are as written, not that the values make sense:
  // a longest bar of 0 is still refused here.
  if (const std::string problem = headerProblem(header); !problem.empty()) {
    throw corrupt(problem);
  }
  return header;
}

} // namespace vq::records
