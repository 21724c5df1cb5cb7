// A record file (.vqrec) as the analysis records of a render: the frames drawn from what an
// earlier `analyse` recorded instead of from audio.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "host/analysis/record_source.h"
#include "playerkit/frame_rate.h"
#include "records/record_format.h"

namespace vq::records {
class RecordReader;
} // namespace vq::records

namespace vq::host {

class RecordFile final : public RecordSource {
public:
  // Opens `path`, which must be a regular file, and reads its header. Throws a HostError
  // naming the file and what is wrong with it.
  explicit RecordFile(const std::string &path);
  ~RecordFile() override;
  RecordFile(const RecordFile &) = delete;
  RecordFile &operator=(const RecordFile &) = delete;

  const records::RecordHeader &header() const;
  // The frame rate the records were made at. Throws a HostError for one beyond --fps's limits.
  FrameRate frameRate() const;

  // What the records are, said before a render: "song.vqrec: the records of song.flac (3:25 of
  // sound at 44.1 kHz): bars from -64.8 to -4.8 dB, log bands; 6,150 frames, 3:25 of video at
  // 30 fps".
  std::string description() const;

  int64_t frameCount() const override;
  // Frames in increasing order; the records of skipped frames are read and checked all the
  // same. Throws a HostError naming the frame where the file breaks.
  void record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) override;

private:
  std::string path_;
  std::FILE *stream_ = nullptr;
  std::unique_ptr<records::RecordReader> reader_;
};

} // namespace vq::host
