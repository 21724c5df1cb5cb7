// A live input that plays a sound file (or the demo's signal) through the sound output,
// streamed from the file, with the loudness of the whole file for the decibel window (measured
// on a thread of its own while the sound plays: none until then).
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "host/input/audio_input.h"
#include "host/live/audio_player.h"
#include "host/live/live_input.h"
#include "host/live/sound_stream.h"

namespace vq::host {

class PlayedFile final : public LiveInput {
public:
  // `path`, or with an empty path the demo's signal; with `measure`, its loudness is measured.
  // Throws a HostError as streamFile.
  PlayedFile(const std::string &path, bool measure);
  ~PlayedFile() override;

  void start() override { player_ = std::make_unique<AudioPlayer>(*stream_); }
  const SampleRing &ring() const override { return stream_->ring(); }
  std::string description() const override { return player_->description(); }
  std::optional<double> loudness() const override { return loudness_; }
  const char *loudnessKind() const override { return "the loudness of the whole sound"; }
  int64_t heardPosition() const override { return player_->heardPosition(); }
  std::optional<int64_t> length() const override { return stream_->length(); }
  bool leadsPicture() const override { return true; }
  void play() override { player_->play(); }
  void pause() override { player_->pause(); }
  bool paused() const override { return player_->paused(); }
  bool ended() const override { return player_->ended(); }
  bool seekable() const override { return true; }
  void seek(int64_t sample) override { player_->seek(sample); }
  std::string update() override;

private:
  std::unique_ptr<AudioClip> demo_;
  std::unique_ptr<SoundStream> stream_;
  std::unique_ptr<AudioPlayer> player_;
  std::optional<double> loudness_;
  std::future<std::optional<double>> measured_; // while the loudness is being measured
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace vq::host
