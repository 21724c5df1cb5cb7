/*
 * Feeds a render from recorded frames through one forward-only reader. The constructor opens the
 * stream and puts the reader on it; frame rate, frame count and description come from the reader's
 * header. record() pulls frames from the same stream, so its calls share a position that only
 * moves forward. A RecordError leaves as a HostError with the same text.
 */
#include "host/render/record_file.h"

#include "host/analysis/render_plan.h"
#include "playerkit/host_error.h"
#include "playerkit/number_text.h"
#include "playerkit/shown_text.h"
#include "records/record_open.h"
#include "records/record_reader.h"

namespace vq::host {

RecordFile::RecordFile(const std::string &path) : path_(path) {
  try {
    stream_ = records::openRecordFile(path);
  } catch (const records::RecordError &error) {
    throw HostError(error.what());
  }
  try {
    reader_ = std::make_unique<records::RecordReader>(path, records::readFrom(stream_, path));
  } catch (const records::RecordError &error) {
    // The destructor does not run for an object whose constructor throws, so the stream is closed
    // here.
    std::fclose(stream_);
    throw HostError(error.what());
  }
}

RecordFile::~RecordFile() {
  // The reader draws on the stream, so it goes first.
  reader_.reset();
  std::fclose(stream_);
}

const records::RecordHeader &RecordFile::header() const { return reader_->header(); }

FrameRate RecordFile::frameRate() const {
  const records::RecordHeader &h = header();
  const FrameRate rate(static_cast<int32_t>(h.fpsNumerator),
                       static_cast<int32_t>(h.fpsDenominator));
  // The middle test refuses rates slower than one frame in kMinFrameSeconds.
  if (rate.perSecond() > kMaxFps || rate.perSecond() * kMinFrameSeconds < 1.0 ||
      rate.denominator > kMaxRateDenominator) {
    throw HostError(path_ + ": recorded at " + frameRateText(rate) +
                    " frames per second, beyond what --fps takes");
  }
  return rate;
}

std::string RecordFile::description() const {
  const records::RecordHeader &h = header();
  const FrameRate rate = frameRate();
  const double seconds = static_cast<double>(h.sourceSamples) / h.sourceRate;
  return path_ + ": the records of " + shownText(h.sourceName) + " (" + durationText(seconds) +
         " of sound at " + numberText(h.sourceRate / 1000.0) + " kHz): bars from " +
         numberText(h.floorDb, 1) + " to " + numberText(h.ceilingDb, 1) + " dB, " +
         (h.bands == records::Bands::Log ? "log" : "linear") + " bands; " +
         countText(frameCount(), "frame") + ", " +
         durationText(static_cast<double>(frameCount()) / rate.perSecond()) + " of video at " +
         frameRateText(rate) + " fps";
}

int64_t RecordFile::frameCount() const { return static_cast<int64_t>(header().frameCount); }

void RecordFile::record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) {
  try {
    // Skipped frames are read into out and overwritten: with nextFrame() at 3 and frame 5, records
    // 3, 4 and 5 are read and 5 remains. A frame already passed reads nothing and leaves out
    // untouched.
    while (reader_->nextFrame() <= static_cast<uint64_t>(frame)) {
      if (!reader_->next(out)) {
        throw HostError(path_ + ": no frame " + std::to_string(frame));
      }
    }
  } catch (const records::RecordError &error) {
    throw HostError(error.what());
  }
}

} // namespace vq::host
