// Which samples frame k shows.
//
// The rule: frame k is on screen from time k / fps to (k + 1) / fps. Its analysis block of
// kWindowSize samples is centred on time k / fps + offset: with c the sample nearest to that
// time (c = round((k / fps + offset) * rate)), the block is the samples c - kWindowSize / 2 up to
// c + kWindowSize / 2 - 1. Samples before the start or past the end of the audio count as
// silence. A positive offset makes the picture show the sound that comes offset later, a
// negative one the sound of offset earlier.
//
// A render has exactly ceil(samples * fps / rate) frames: the last one starts inside the audio
// (k / fps < duration), and no frame starts after the end. The video therefore lasts the audio's
// length rounded up to a whole frame.
#pragma once

#include <cstdint>
#include <span>

#include "host/audio_input.h"
#include "host/frame_rate.h"

namespace vq::host {

// The number of frames at `fps` of `samples` samples at `sampleRate`, as above.
int64_t frameCount(int64_t samples, int32_t sampleRate, FrameRate fps);

// The centre sample c of frame `frame`'s block; may lie outside the audio.
int64_t blockCentre(int64_t frame, int32_t sampleRate, FrameRate fps, double offsetMs);

// Cuts the analysis blocks of an audio clip frame by frame.
class FrameSource {
public:
  FrameSource(const AudioClip &clip, FrameRate fps, double offsetMs);

  int64_t frameCount() const { return frameCount_; }
  FrameRate fps() const { return fps_; }

  // Copies frame `frame`'s block of each channel (kWindowSize samples each) into `left` and
  // `right`, with zeros where the block lies outside the audio.
  void block(int64_t frame, std::span<float> left, std::span<float> right) const;

private:
  const AudioClip &clip_;
  FrameRate fps_;
  double offsetMs_;
  int64_t frameCount_;
};

} // namespace vq::host
