// The live window's analysis: the record for the sound around one sample position, of the
// stretch of sound that a ring holds now (sample_ring.h: a file streamed, a capture device).
//
// The window asks for the sound being heard at the moment, which jumps about (seeking, pausing,
// skipped frames), so this takes any position in any order. It is the window's only way into
// the analysis: one call per frame.
//
// The records are `render`'s: a FrameAnalyser (frame_analyser.h, spectrum.h), linear or log bands,
// runs on a grid of kLiveGridFps frames a second over the whole sound, read from a little before
// the position; going back, or far ahead, starts it again there. A grid frame is shorter than a
// block, so its record is that of the one block centred on the grid point nearest the position:
// the same bytes as a render's frame that starts there and holds one block. A position that has
// not moved on by one grid step since the last call gives the last record again. Samples that the
// ring does not hold count as silence: the log bands read kLiveLookahead samples beyond the
// position, so a caller that follows a ring's newest sample stays that far behind it.
//
// The decibel window can change between calls (setScale), for sound whose loudness is not
// known in advance.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "host/input/sample_ring.h"
#include "module/velquorandine.h"
#include "playerkit/frame_analyser.h"

namespace vq::host {

inline constexpr int32_t kLiveGridFps = 1000;
inline constexpr int64_t kLiveLookahead = kLongWindowSize;

class LiveSpectrum {
public:
  // Keeps a reference to `ring`, which must outlive this. Throws a HostError for a sample rate
  // that the analysis cannot take.
  LiveSpectrum(const SampleRing &ring, DbScale scale, Bands bands);
  ~LiveSpectrum();
  LiveSpectrum(const LiveSpectrum &) = delete;
  LiveSpectrum &operator=(const LiveSpectrum &) = delete;

  // From the next record on, levels are placed in this window.
  void setScale(DbScale scale);

  // Fills `record` from the sound around sample `centre` (of the ring, at its rate); samples
  // it does not hold count as silence.
  void recordAt(int64_t centre, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record);

private:
  const SampleRing &ring_;
  DbScale scale_;
  Bands bands_;
  // The analyser over the sound from grid frame firstFrame_ on, and its last frame (counted from
  // there).
  std::unique_ptr<RingReader> source_;
  std::unique_ptr<FrameAnalyser> frames_;
  int64_t firstFrame_ = 0;
  int64_t lastFrame_ = -1;
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> last_{};
};

} // namespace vq::host
