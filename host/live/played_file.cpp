/*
 * Opens the sound to play, a file or the built-in demo signal, and can measure its loudness on a
 * second thread meanwhile. update() polls without blocking for stream errors and the finished
 * measurement.
 */
#include "host/live/played_file.h"

#include <chrono>

#include "host/input/demo_signal.h"
#include "host/live/live_sound.h"
#include "playerkit/host_error.h"

namespace vq::host {

PlayedFile::PlayedFile(const std::string &path, bool measure) {
  if (path.empty()) {
    demo_ = std::make_unique<AudioClip>(makeDemoSignal());
    stream_ = streamClip(*demo_);
  } else {
    stream_ = streamFile(path);
  }
  if (measure) {
    const AudioClip *const demo = demo_.get();
    // The raw clip pointer stays valid because the destructor waits for this task before demo_ is
    // destroyed.
    measured_ = std::async(std::launch::async, [path, demo, cancel = cancel_] {
      return demo != nullptr ? loudnessOf(*demo) : loudnessOfFile(path, [&cancel] {
        if (*cancel) {
          throw HostError("stopped");
        }
      });
    });
  }
}

PlayedFile::~PlayedFile() {
  // The measuring thread stops at its next block.
  player_.reset();
  *cancel_ = true;
  if (measured_.valid()) {
    measured_.wait();
  }
}

std::string PlayedFile::update() {
  std::string problem = stream_->takeError();
  if (measured_.valid() &&
      measured_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    try {
      // get() empties the future even when it throws, so the result is taken only once.
      loudness_ = measured_.get();
    } catch (const HostError &error) {
      problem = std::string("cannot measure the loudness: ") + error.what();
    }
  }
  return problem;
}

} // namespace vq::host
