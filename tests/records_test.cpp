// Record files: what is written reads back exactly, and every damaged file is refused at the
// frame where it breaks. Frame hashes: the bytes hashed are the visible pixels only.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "records/frame_hashes.h"
#include "records/little_endian.h"
#include "records/record_header.h"
#include "records/record_reader.h"
#include "records/record_writer.h"

namespace {

using vq::records::Bands;
using vq::records::kRecordSize;
using vq::records::RecordError;
using vq::records::RecordHeader;
using vq::records::RecordReader;
using vq::records::RecordWriter;
using Record = std::array<uint8_t, kRecordSize>;
using Bytes = std::vector<uint8_t>;

// The fractions (-12.5, -64.75, -4.75) are exact in binary, so the tests may compare them with
// plain equality after a round trip. The name is 12 bytes long, which makes the header 104 bytes:
// 88 before the name, the name itself, and 4 after it. Several tests count on that size, so a new
// name moves the offsets they check.
RecordHeader sampleHeader(uint64_t frames) {
  RecordHeader header;
  header.fpsNumerator = 30000;
  header.fpsDenominator = 1001;
  header.frameCount = frames;
  header.analysisRate = 44100;
  header.bands = Bands::Log;
  header.offsetMs = -12.5;
  header.floorDb = -64.75;
  header.ceilingDb = -4.75;
  header.longestBar = 200;
  header.sourceSamples = 1234567;
  header.sourceRate = 48000;
  header.sourceName = "race1-jt.ogg";
  return header;
}

// Records as an analysis makes them: two spectra of random bytes (hard to compress, so damage
// anywhere in the stream lands in some frame), the rest zero.
std::vector<Record> randomRecords(size_t count, uint32_t seed) {
  // The standard fixes the output of mt19937 for a given seed, so a seed gives the same records on
  // each run and platform, and a failure at some byte can be repeated.
  std::mt19937 random(seed);
  std::vector<Record> records(count);
  for (Record &record : records) {
    record.fill(0);
    for (size_t i = VQ_FIRST_SPECTRUM_OFFSET; i < kRecordSize; ++i) {
      record[i] = static_cast<uint8_t>(random());
    }
  }
  return records;
}

// The count in the header has to equal records.size(): the writer throws RecordError on a record
// too many, and finish() throws on too few. The bytes are complete only after finish(), so it must
// run before they are returned.
Bytes writeFile(const RecordHeader &header, const std::vector<Record> &records) {
  Bytes bytes;
  RecordWriter writer("test.vqrec", header, [&bytes](const uint8_t *data, size_t size) {
    bytes.insert(bytes.end(), data, data + size);
  });
  for (const Record &record : records) {
    writer.append(record);
  }
  writer.finish();
  return bytes;
}

// The position sits behind a shared_ptr so that copies of the returned function go on from one
// common place instead of each starting over. The bytes are held by reference and must outlive the
// reader.
vq::records::ReadBytes readMemory(const Bytes &bytes) {
  auto at = std::make_shared<size_t>(0);
  return [&bytes, at](uint8_t *out, size_t size) {
    // Near the end this gives fewer bytes than asked for, and at the end 0, which is how the
    // reader learns that the input is over.
    const size_t n = std::min(size, bytes.size() - *at);
    std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(*at), n, out);
    *at += n;
    return n;
  };
}

struct ReadOutcome {
  std::vector<Record> records; // the frames read before it stopped
  std::string error;           // empty when the whole file read cleanly
  RecordHeader header;
};

// Only RecordError is turned into an outcome; another exception escapes and fails the test. Frames
// are stored as they arrive, so those read before an error are kept. If the constructor throws,
// the header stays as default-constructed and there are no records.
ReadOutcome readAll(const Bytes &bytes) {
  ReadOutcome outcome;
  try {
    RecordReader reader("test.vqrec", readMemory(bytes));
    outcome.header = reader.header();
    Record record{};
    while (reader.next(record)) {
      outcome.records.push_back(record);
    }
  } catch (const RecordError &error) {
    outcome.error = error.what();
  }
  return outcome;
}

// The words on both sides of the number keep a search from matching part of a longer one: "at
// frame 1 of " is not found in "at frame 12 of ".
std::string frameText(size_t frame) { return "at frame " + std::to_string(frame) + " of "; }

TEST(RecordFile, ReadsBackWhatWasWritten) {
  struct Case {
    const char *what;
    uint64_t frames;
    Bands bands;
    std::string name;
  };
  const Case cases[] = {
      {"no frames", 0, Bands::Log, "silence.wav"},
      {"one frame, linear bands", 1, Bands::Linear, "a.flac"},
      {"many frames, a name beyond ASCII", 700, Bands::Log, "Ch\xc3\xa2teau 3.ogg"},
      {"an empty name", 5, Bands::Log, ""},
      {"the longest name", 3, Bands::Linear, std::string(vq::records::kMaxNameBytes, 'n')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RecordHeader header = sampleHeader(c.frames);
    header.bands = c.bands;
    header.sourceName = c.name;
    const std::vector<Record> records = randomRecords(static_cast<size_t>(c.frames), 7);
    const ReadOutcome outcome = readAll(writeFile(header, records));
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.header, header);
    EXPECT_EQ(outcome.records, records);
  }
}

TEST(RecordFile, HeaderFieldsAreLittleEndianAtTheirOffsets) {
  // The offsets below are written out as numbers instead of being taken from the library, so a
  // field that moves fails here even if writer and reader move it together.
  const Bytes bytes = writeFile(sampleHeader(2), randomRecords(2, 1));
  const std::span<const uint8_t> view(bytes);
  EXPECT_TRUE(std::equal(vq::records::kMagic.begin(), vq::records::kMagic.end(), bytes.begin()));
  EXPECT_EQ(vq::records::getLittle<uint32_t>(view, 8), vq::records::kFormatVersion);
  EXPECT_EQ(vq::records::getLittle<uint32_t>(view, 12), 92u + 12u); // "race1-jt.ogg"
  EXPECT_EQ(vq::records::getLittle<uint32_t>(view, 16), 30000u);
  EXPECT_EQ(vq::records::getLittle<uint32_t>(view, 20), 1001u);
  EXPECT_EQ(vq::records::getLittle<uint64_t>(view, 24), 2u);
  EXPECT_EQ(vq::records::getLittle<uint32_t>(view, 32), kRecordSize);
  EXPECT_EQ(vq::records::getLittle<double>(view, 44), -12.5);
  EXPECT_EQ(vq::records::getLittle<uint32_t>(view, 68), 200u);
  EXPECT_EQ(vq::records::getLittle<uint64_t>(view, 72), 1234567u);
  EXPECT_EQ(std::string(bytes.begin() + 88, bytes.begin() + 100), "race1-jt.ogg");
  // Byte 0 of each number holds its lowest byte.
  EXPECT_EQ(bytes[16], 30000 & 0xFF);
  // 30000 is 0x7530, so byte 16 holds 0x30 and byte 17 holds 0x75.
  EXPECT_EQ(bytes[17], 30000 >> 8);
}

// Cut anywhere, the file is refused; the frames read before are whole, and the message names
// the frame that was not.
TEST(RecordFile, TruncatedFileIsRefusedAtTheFrameWhereItEnds) {
  constexpr size_t kFrames = 40;
  const std::vector<Record> records = randomRecords(kFrames, 3);
  const Bytes whole = writeFile(sampleHeader(kFrames), records);
  // Only the length of the name matters here; the frame count passed to sampleHeader does not
  // change the size, which is 92 + 12 = 104.
  const size_t headerSize = 92 + sampleHeader(0).sourceName.size();
  size_t inStream = 0;
  // Cuts go byte by byte through the header and the first 64 bytes of the stream, then in steps of
  // 97 to keep the test short. The whole file is left out, since it would read without error.
  for (size_t cut = 0; cut < whole.size(); cut += (cut < headerSize + 64 ? 1 : 97)) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " + std::to_string(whole.size()));
    const ReadOutcome outcome =
        readAll(Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut)));
    ASSERT_NE(outcome.error, "");
    // A cut at 0 is an empty file, for which RefusesOtherFilesByWhatIsWrong expects "not a record
    // file", so that one message has to contain both phrases.
    if (cut < headerSize) {
      EXPECT_TRUE(outcome.error.find("header") != std::string::npos) << outcome.error;
      continue;
    }
    ++inStream;
    const size_t read = outcome.records.size();
    EXPECT_TRUE(std::equal(outcome.records.begin(), outcome.records.end(), records.begin()));
    // A cut close to the end can leave all 40 records readable and only the end of the zlib stream
    // missing. No frame is then incomplete, so the message speaks of the place after the last one.
    const std::string where = read < kFrames ? frameText(read) : "after the last";
    EXPECT_NE(outcome.error.find(where), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find("truncated"), std::string::npos) << outcome.error;
  }
  EXPECT_GT(inStream, kFrames); // cuts fell all through the stream
}

// Any changed byte is refused: in the header by its checksum, in the stream by zlib or by the
// record's checksum, at the frame where it lands.
TEST(RecordFile, ChangedByteIsRefused) {
  constexpr size_t kFrames = 30;
  const std::vector<Record> records = randomRecords(kFrames, 5);
  const Bytes whole = writeFile(sampleHeader(kFrames), records);
  const size_t headerSize = 92 + sampleHeader(0).sourceName.size();
  std::mt19937 random(11);
  // Steps of 1 to 53 bytes, from a fixed seed, sample the file without testing each byte.
  for (size_t at = 0; at < whole.size(); at += 1 + random() % 53) {
    // The lowest bit, the highest bit and all bits at once; none of the masks is 0, so the byte
    // does change.
    for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(flip));
      Bytes damaged = whole;
      damaged[at] ^= flip;
      const ReadOutcome outcome = readAll(damaged);
      if (outcome.error.empty()) {
        // Only a deflate block's padding bits carry nothing: then every record is as written.
        EXPECT_GT(at, headerSize);
        EXPECT_EQ(outcome.records, records);
        continue;
      }
      if (at < headerSize) {
        continue; // magic, version, sizes or checksum: each has its message
      }
      const size_t read = outcome.records.size();
      // The three-iterator std::equal below does not know where the second range ends. Without
      // this check, surplus records would make it read past the expected ones.
      ASSERT_LE(read, kFrames);
      EXPECT_TRUE(std::equal(outcome.records.begin(), outcome.records.end(), records.begin()));
      // With all 30 records out, the damage lies behind the last one and there is no frame to
      // name; that an error was reported is already known here.
      if (read < kFrames) {
        EXPECT_NE(outcome.error.find(frameText(read)), std::string::npos) << outcome.error;
      }
    }
  }
}

// A record out of its place is refused, though each record keeps the checksum written with it:
// the checksum covers the frame number. The stream is inflated, two neighbouring records (each
// with its checksum) are swapped, and the stream is deflated again, so zlib finds nothing wrong.
TEST(RecordFile, SwappedRecordsAreRefusedAtTheFirstOfThem) {
  constexpr size_t kFrames = 12;
  // One record as it lies in the inflated stream: its bytes, then its 4-byte checksum.
  constexpr size_t kPair = kRecordSize + 4;
  const std::vector<Record> records = randomRecords(kFrames, 9);
  const Bytes whole = writeFile(sampleHeader(kFrames), records);
  const size_t headerSize = 92 + sampleHeader(0).sourceName.size();
  Bytes plain(kFrames * kPair);
  uLongf plainSize = plain.size();
  // plainSize goes in as the room in the buffer and comes out as the bytes written. The exact
  // match below shows that the stream holds the 12 records with their checksums and nothing else.
  ASSERT_EQ(uncompress(plain.data(), &plainSize, whole.data() + headerSize,
                       static_cast<uLong>(whole.size() - headerSize)),
            Z_OK);
  ASSERT_EQ(plainSize, plain.size());

  // The first pair, one in the middle, and the last: 10 and 11 of 12, the highest start that still
  // has a neighbour.
  const size_t swapped[] = {0, 4, kFrames - 2};
  for (const size_t first : swapped) {
    SCOPED_TRACE("records " + std::to_string(first) + " and " + std::to_string(first + 1));
    Bytes reordered = plain;
    std::swap_ranges(reordered.begin() + static_cast<ptrdiff_t>(first * kPair),
                     reordered.begin() + static_cast<ptrdiff_t>((first + 1) * kPair),
                     reordered.begin() + static_cast<ptrdiff_t>((first + 1) * kPair));
    // compressBound gives the worst-case size, so compress cannot run out of room. The real length
    // comes back in packedSize, and only that many bytes are appended to the file.
    Bytes packed(compressBound(static_cast<uLong>(reordered.size())));
    uLongf packedSize = packed.size();
    ASSERT_EQ(compress(packed.data(), &packedSize, reordered.data(),
                       static_cast<uLong>(reordered.size())),
              Z_OK);
    // The original header can stay, because the number of records and all its other fields are
    // unchanged.
    Bytes file(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(headerSize));
    file.insert(file.end(), packed.begin(), packed.begin() + static_cast<ptrdiff_t>(packedSize));

    const ReadOutcome outcome = readAll(file);
    // For the pair 4 and 5, records 0 to 3 are read and the error names frame 4, the first one out
    // of place.
    EXPECT_EQ(outcome.records.size(), first);
    EXPECT_TRUE(std::equal(outcome.records.begin(), outcome.records.end(), records.begin()));
    EXPECT_NE(outcome.error.find(frameText(first)), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find("checksum"), std::string::npos) << outcome.error;
  }
}

TEST(RecordFile, RefusesOtherFilesByWhatIsWrong) {
  const Bytes good = writeFile(sampleHeader(3), randomRecords(3, 9));
  // Overwrites four bytes and leaves the header's checksum as it was. The version and size cases
  // therefore also require those fields to be judged before the checksum is compared; the changed
  // frame rate at 16 is left for the checksum to catch.
  const auto patched = [&good](size_t at, uint32_t value) {
    Bytes bytes = good;
    vq::records::putLittle(std::span<uint8_t>(bytes), at, value);
    return bytes;
  };
  // The stream of three frames behind a header that counts two.
  Bytes countsTwo = vq::records::headerBytes(sampleHeader(2), "test.vqrec");
  // Both headers carry the same name and so have the same length, which makes the size of this one
  // also the start of the stream in the good file.
  countsTwo.insert(countsTwo.end(), good.begin() + static_cast<ptrdiff_t>(countsTwo.size()),
                   good.end());
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes png = good;
  png[1] = 'P';

  struct Case {
    const char *what;
    Bytes bytes;
    const char *message;
  };
  const Case cases[] = {
      {"a newer version", patched(8, 2),
       "version 2 of the record format; this program reads "
       "version 1"},
      {"version 0", patched(8, 0), "version 0"},
      {"another kind of file", png, "not a record file"},
      {"an empty file", Bytes{}, "not a record file"},
      {"a header size out of range", patched(12, 50), "corrupt header"},
      {"a changed field", patched(16, 25), "checksum does not match"},
      {"more records than counted", countsTwo, "a record beyond the header's count"},
      {"bytes after the stream", trailing, "bytes after the end of the records"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const ReadOutcome outcome = readAll(c.bytes);
    EXPECT_NE(outcome.error.find(c.message), std::string::npos) << outcome.error;
    // rfind with position 0 can match only at the very start, so this tests that the message
    // begins with the file's name.
    EXPECT_EQ(outcome.error.rfind("test.vqrec: ", 0), 0u) << outcome.error;
  }
}

TEST(RecordFile, WriterRefusesHeadersAReaderWouldRefuse) {
  struct Case {
    const char *what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(RecordHeader &);
  };
  const Case cases[] = {
      {"no frame rate", [](RecordHeader &h) { h.fpsNumerator = 0; }},
      {"a rate beyond 32 bits", [](RecordHeader &h) { h.fpsDenominator = 0x80000000u; }},
      {"a longest bar of 0", [](RecordHeader &h) { h.longestBar = 0; }},
      {"a longest bar of 256", [](RecordHeader &h) { h.longestBar = 256; }},
      {"the floor at the ceiling", [](RecordHeader &h) { h.floorDb = h.ceilingDb; }},
      {"an offset that is no number", [](RecordHeader &h) { h.offsetMs = std::nan(""); }},
      {"no source rate", [](RecordHeader &h) { h.sourceRate = 0; }},
      {"unknown bands", [](RecordHeader &h) { h.bands = static_cast<Bands>(2); }},
      {"a name too long",
       [](RecordHeader &h) { h.sourceName.assign(vq::records::kMaxNameBytes + 1, 'x'); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh header that is otherwise accepted, so the exception can come
    // only from the one field changed.
    RecordHeader header = sampleHeader(1);
    c.change(header);
    EXPECT_THROW(vq::records::headerBytes(header, "out.vqrec"), RecordError);
  }
}

TEST(RecordFile, WriterHoldsToTheHeadersCount) {
  const Record record{};
  Bytes sink;
  const auto write = [&sink](const uint8_t *data, size_t size) {
    sink.insert(sink.end(), data, data + size);
  };
  // Too few records can be noticed only at finish(), while one too many is refused at once by
  // append(). What reaches the sink is not examined.
  RecordWriter short1("out.vqrec", sampleHeader(2), write);
  short1.append(record);
  EXPECT_THROW(short1.finish(), RecordError);
  RecordWriter full("out.vqrec", sampleHeader(1), write);
  full.append(record);
  EXPECT_THROW(full.append(record), RecordError);
}

// ---- frame hashes

std::vector<std::string> hashLines(int32_t width, int32_t height, int32_t pitch,
                                   const std::vector<std::vector<uint32_t>> &frames) {
  std::FILE *stream = std::tmpfile();
  EXPECT_NE(stream, nullptr);
  {
    // The inner block destroys the writer before the stream is rewound, read and closed, so it
    // cannot touch the stream afterwards.
    vq::records::FrameHashWriter writer(stream, "hashes", 30, 1, width, height);
    for (size_t k = 0; k < frames.size(); ++k) {
      writer.add(static_cast<int64_t>(k), frames[k].data(), pitch);
    }
  }
  // C requires a repositioning call such as this between writing to a stream and reading from it.
  std::rewind(stream);
  std::vector<std::string> lines;
  char line[256];
  while (std::fgets(line, sizeof line, stream) != nullptr) {
    // Leaving out the lines that start with '#' makes lines[k] the line of frame k. Each keeps its
    // line end, and one longer than the buffer would be split into two entries.
    if (line[0] != '#') {
      lines.emplace_back(line);
    }
  }
  std::fclose(stream);
  return lines;
}

TEST(FrameHashes, HashTheVisiblePixelsOnly) {
  constexpr size_t kWidth = 5;
  constexpr size_t kHeight = 3;
  constexpr size_t kPitch = 8;
  std::mt19937 random(2);
  std::vector<uint32_t> tight(kWidth * kHeight);
  for (uint32_t &word : tight) {
    word = static_cast<uint32_t>(random());
  }
  // The same pixels at a wider pitch, the spare words holding other values in each frame.
  std::vector<std::vector<uint32_t>> wide(2, std::vector<uint32_t>(kPitch * kHeight));
  for (size_t y = 0; y < kHeight; ++y) {
    for (size_t x = 0; x < kPitch; ++x) {
      // Columns 0 to 4 get the same pixel in both frames, while columns 5 to 7 draw a new random
      // value for each. A hash that took in the spare words would differ from the tight one.
      for (size_t k = 0; k < wide.size(); ++k) {
        wide[k][y * kPitch + x] =
            x < kWidth ? tight[y * kWidth + x] : static_cast<uint32_t>(random());
      }
    }
  }
  const auto w = static_cast<int32_t>(kWidth);
  const auto h = static_cast<int32_t>(kHeight);
  const auto tightLines = hashLines(w, h, w, {tight, tight});
  const auto wideLines = hashLines(w, h, static_cast<int32_t>(kPitch), wide);
  EXPECT_EQ(tightLines, wideLines);
  // One visible byte changes the hash; the line numbers the frame and gives its size.
  std::vector<uint32_t> changed = tight;
  // Index 14 is the last visible pixel, so a hash that stopped short of the end would miss the
  // change.
  changed[kWidth * kHeight - 1] ^= 0x00010000u;
  const auto changedLines = hashLines(w, h, w, {tight, changed});
  EXPECT_EQ(changedLines[0], tightLines[0]);
  // The first 47 characters are the columns before the hash. Their size of 60 is 5 * 3 pixels of 4
  // bytes.
  EXPECT_NE(changedLines[1].substr(47), tightLines[1].substr(47));
  EXPECT_EQ(changedLines[1].substr(0, 47), "0,          1,          1,        1,       60, ");
}

} // namespace
