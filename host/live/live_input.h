// What the live window draws from: a sound file played through the sound output, or a capture
// device (a microphone, a sound server's monitor of what the machine plays). Either keeps the
// last seconds of its sound in a ring and says which sample is being heard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/input/sample_ring.h"

namespace vq::host {

class LiveInput {
public:
  virtual ~LiveInput() = default;

  // Opens what the sound goes out through, if anything; once, after the window opened (so
  // that a missing display is said first) and before any call below.
  virtual void start() = 0;

  virtual const SampleRing &ring() const = 0;
  // For the start: the "audio: ..." line.
  virtual std::string description() const = 0;

  // The loudness in LUFS that places the decibel window now (level_window.h); none before
  // there is one. `loudnessKind` says whose it is, for the messages.
  virtual std::optional<double> loudness() const = 0;
  virtual const char *loudnessKind() const = 0;

  // The sample heard now (its analysis reads a little beyond it).
  virtual int64_t heardPosition() const = 0;
  // The length of the sound, when it is known and has one.
  virtual std::optional<int64_t> length() const = 0;
  // Whether the picture is to be drawn ahead of heardPosition by the time frames take to reach
  // the screen (only sound played by us is heard later than it is known).
  virtual bool leadsPicture() const = 0;

  virtual void play() = 0;
  virtual void pause() = 0;
  virtual bool paused() const = 0;
  virtual bool ended() const = 0;
  // Whether seek() moves at all (a capture device cannot).
  virtual bool seekable() const = 0;
  virtual void seek(int64_t sample) = 0;

  // Once per frame: takes in what came since the last call (a measurement finished, sound
  // captured); returns anything that went wrong, to report (empty if nothing).
  virtual std::string update() = 0;
};

} // namespace vq::host
