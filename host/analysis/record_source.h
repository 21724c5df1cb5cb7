// The seam between the input side (audio in, analysis) and the rest of the render: one object
// that hands out the analysis record of frame k, for k in increasing order.
#pragma once

#include <cstdint>
#include <span>

#include "module/velquorandine.h"

namespace vq::host {

class RecordSource {
public:
  virtual ~RecordSource() = default;

  // How many frames the audio has (the frame rule of frame_analyser.h).
  virtual int64_t frameCount() const = 0;
  // The first frame it gives: 0, or below 0 for a section's frames before its start, which are
  // drawn unseen for the peak markers' history (section.h).
  virtual int64_t firstFrame() const { return 0; }
  // Fills the whole analysis record of frame `frame`, from firstFrame() up. Successive calls ask
  // for increasing frames, possibly with gaps (a single picture needs only its frame's history).
  virtual void record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) = 0;
  // Of the time spent in record(), the seconds that went to decoding audio (for --stats).
  virtual double decodeSeconds() const { return 0.0; }
};

} // namespace vq::host
