// The record file (.vqrec): the analysis records of every frame of a sound, as a host hands them
// to the module, so that the same frames can be drawn again anywhere without the audio.
//
// All numbers are little-endian; reals are IEEE 754 binary64. Version 1:
//
//   offset  size  field
//   0       8     magic: 0x89 'V' 'Q' 'R' 'E' 'C' 0x0D 0x0A
//   8       4     format version (uint32): 1
//   12      4     header size in bytes (uint32): 92 + N, from offset 0 to the first compressed
//                 byte, this field and the checksum included
//   16      4     frame rate numerator (uint32, > 0)   frames ...
//   20      4     frame rate denominator (uint32, > 0) ... per this many seconds
//   24      8     frame count (uint64)
//   32      4     record size in bytes (uint32): 1540
//   36      4     analysis sample rate in Hz (uint32)
//   40      4     bands (uint32): 0 linear FFT bins, 1 log bands
//   44      8     picture offset against the sound in ms (binary64)
//   52      8     level that gives no bar, dB (binary64)
//   60      8     level that gives the longest bar, dB (binary64)
//   68      4     the longest bar, the byte the ceiling gives (uint32, 1 .. 255)
//   72      8     the source's length in samples per channel, at its own rate (uint64)
//   80      4     the source's sample rate in Hz (uint32)
//   84      4     N, the length of the source's name in bytes (uint32, at most 4096)
//   88      N     the source's file name (UTF-8, no terminator)
//   88 + N  4     CRC-32 (zlib's) of bytes 0 .. 87 + N
//
// Then one zlib stream (RFC 1950) to the end of the file, holding for each frame k = 0, 1, ...
// in turn its record (record size bytes) followed by the CRC-32 of k as a little-endian uint64
// and then the record, so a record that decompresses but was altered, or stands in the place of
// another, is caught at its own frame. Nothing follows the stream.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "module/velquorandine.h"

namespace vq::records {

inline constexpr std::array<uint8_t, 8> kMagic = {0x89, 'V', 'Q', 'R', 'E', 'C', 0x0D, 0x0A};
// The version this code writes, and the newest it reads.
inline constexpr uint32_t kFormatVersion = 1;
inline constexpr uint32_t kRecordSize = VQ_ANALYSIS_RECORD_SIZE;
inline constexpr uint32_t kFixedHeaderSize = 92; // every field but the name
inline constexpr uint32_t kMaxNameBytes = 4096;
inline constexpr uint32_t kMaxLongestBar = 255;
inline constexpr const char *kFileExtension = ".vqrec";

enum class Bands : uint32_t { Linear = 0, Log = 1 };

// Everything the header holds but the magic, the sizes and the checksum.
struct RecordHeader {
  uint32_t version = kFormatVersion;
  uint32_t fpsNumerator = 30;
  uint32_t fpsDenominator = 1;
  uint64_t frameCount = 0;
  uint32_t analysisRate = 0;
  Bands bands = Bands::Log;
  double offsetMs = 0.0;
  double floorDb = 0.0;
  double ceilingDb = 0.0;
  uint32_t longestBar = kMaxLongestBar;
  uint64_t sourceSamples = 0;
  uint32_t sourceRate = 0;
  std::string sourceName;

  bool operator==(const RecordHeader &) const = default;
};

// A record file that cannot be read or written; the message names the file and, for the
// records, the frame where it breaks.
class RecordError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace vq::records
