// The live window's sound, streamed: a thread reads the sound a little ahead of what is being
// played into a ring of a few seconds (sample_ring.h), brought to kStreamRate by the resampler as a
// render brings it, so memory stays the same whatever the length of the sound. A seek starts
// the reading again at the new place.
//
// The player reports how far it has taken the samples (consumedTo); the thread keeps
// kAheadSeconds written beyond that and the ring keeps kBehindSeconds before it for the
// analysis, which looks at the sound being heard (a device queue behind what was taken).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/input/sample_ring.h"
#include "playerkit/sample_source.h"

namespace vq::host {

inline constexpr int32_t kStreamRate = 44100;
inline constexpr double kAheadSeconds = 1.5;
inline constexpr double kBehindSeconds = 2.5;

// Where the stream reads from: the sound from `seconds` on (a file seeks there, a clip starts
// there). The source it returns stays in use until the next call. May throw a HostError.
using SoundOpener = std::function<SampleSource &(double seconds)>;

class SoundStream {
public:
  // Opens the sound at its start and reads its first samples before returning, so that a file
  // that cannot be read fails here. `declaredSamples`: the length the file states, at its own
  // rate `declaredRate` (0: unknown). Throws a HostError (and `emptyMessage` for a sound of no
  // samples at all).
  SoundStream(SoundOpener opener, int64_t declaredSamples, int32_t declaredRate,
              const std::string &emptyMessage);
  ~SoundStream();
  SoundStream(const SoundStream &) = delete;
  SoundStream &operator=(const SoundStream &) = delete;

  const SampleRing &ring() const { return ring_; }
  int32_t sampleRate() const { return kStreamRate; }

  // The length in samples at kStreamRate: exact once the end was read, else what the file
  // states; none when neither is known.
  std::optional<int64_t> length() const;

  // Starts reading again at `sample` and waits (a little) until the first samples there are in.
  void seek(int64_t sample);

  // The player has taken the samples before `sample`: the thread reads on to kAheadSeconds
  // beyond it.
  void consumedTo(int64_t sample);

  // A failure of the reading thread (a file corrupt midway), once; empty if none.
  std::string takeError();

private:
  void run();
  // Opens the source at ring sample `sample` and restarts the ring there.
  void openAt(int64_t sample);
  // One block from the source into the ring; false at the end.
  bool readBlock();

  SoundOpener opener_;
  std::optional<int64_t> declared_;
  SampleRing ring_;
  std::unique_ptr<SampleSource> resampled_;
  std::vector<float> left_;
  std::vector<float> right_;

  std::mutex mutex_;
  std::condition_variable wake_;   // to the thread: a seek, room, or stop
  std::condition_variable filled_; // from the thread: samples came in
  int64_t consumed_ = 0;
  std::optional<int64_t> seekTo_;
  int64_t seeksAsked_ = 0; // seeks asked for, and of them opened by the thread
  int64_t seeksOpened_ = 0;
  bool stop_ = false;
  std::string error_;
  std::thread thread_;
};

} // namespace vq::host
