// VP9 encoded side by side: the frames in runs of a fixed length, each run by an encoder of its
// own on a thread of its own, starting with a key frame, and the runs' packets joined in order
// into one stream. libvpx's own threads gain little on frames of this size; runs side by side
// use every core at the cost of one key frame per run.
//
// Frames come in order and go to their run's encoder as they come (the encoder copies what it
// keeps), so a run holds only the frames its encoder has not taken yet; at most `maxRuns` runs
// encode at once. A finished run frees its encoder at once and keeps only its packets until the
// runs before it are handed on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/output/encoder.h"

extern "C" {
struct AVFrame;
struct AVPacket;
}

namespace vq::host {

class RunEncoder {
public:
  // `release` takes each frame back once its encoder has it. The first run's encoder is opened
  // here, so a setting the encoder refuses fails at once. Throws a HostError.
  // `threads` are each encoder's own.
  RunEncoder(const VideoStream &stream, int64_t runLength, int32_t maxRuns, int threads,
             bool globalHeader, std::function<void(AVFrame *)> release, const std::string &name);
  ~RunEncoder();
  RunEncoder(const RunEncoder &) = delete;
  RunEncoder &operator=(const RunEncoder &) = delete;

  // The stream's parameters, as the first run's encoder has them; valid until the first send.
  const AVCodecContext &context() const;

  // Frame `index` (the next in order): to its run, opening the run (and waiting for room)
  // first. Packets of the runs finished by then, in order, go to `take`.
  void send(AVFrame *frame, int64_t index, const PacketTaker &take);
  // Closes the last run, waits for every run and hands on the rest.
  void finish(const PacketTaker &take);
  // Stops every run without finishing it.
  void stop() noexcept;

  // The frames whose packets have been handed on so far.
  int64_t framesHanded() const { return handedFrames_; }

private:
  struct Run;
  void open(int64_t first);
  // Hands on the runs finished, in order; with `wait`, waits for the oldest first.
  void handFinished(bool wait, const PacketTaker &take);

  VideoStream stream_;
  int64_t runLength_;
  size_t maxRuns_;
  int threads_;
  bool globalHeader_;
  std::function<void(AVFrame *)> release_;
  std::string name_;
  std::unique_ptr<Encoder> first_;        // the first run's, until it starts
  std::deque<std::unique_ptr<Run>> runs_; // oldest first
  std::mutex finishedMutex_;
  std::condition_variable finishedChanged_;
  size_t encoding_ = 0; // runs whose encoders have not finished
  int64_t handedFrames_ = 0;
};

} // namespace vq::host
