#include "host/live/played_file.h"

#include <chrono>
#include <cstdio>

#include "host/common/host_error.h"
#include "host/input/demo_signal.h"
#include "host/live/live_sound.h"

namespace vq::host {

PlayedFile::PlayedFile(const std::string &path, std::optional<double> floorDb,
                       std::optional<double> ceilingDb)
    : floorDb_(floorDb), ceilingDb_(ceilingDb) {
  if (path.empty()) {
    demo_ = std::make_unique<AudioClip>(makeDemoSignal());
    stream_ = streamClip(*demo_);
  } else {
    stream_ = streamFile(path);
  }
  // Until the loudness is measured: the fixed window, or one of its span from an end given.
  scale_ = DbScale{};
  if (floorDb.has_value() != ceilingDb.has_value()) {
    const double span = scale_.ceilingDb - scale_.floorDb;
    scale_ = floorDb.has_value() ? DbScale{*floorDb, *floorDb + span}
                                 : DbScale{*ceilingDb - span, *ceilingDb};
  }
  scale_ = withGivenEnds(scale_, floorDb, ceilingDb);
  if (!floorDb.has_value() || !ceilingDb.has_value()) {
    const AudioClip *const demo = demo_.get();
    measured_ = std::async(std::launch::async, [path, demo, cancel = cancel_] {
      return demo != nullptr ? scaleOfClip(*demo) : scaleOfFile(path, [&cancel] {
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

std::string PlayedFile::levelsText() const {
  char text[200];
  std::snprintf(text, sizeof text, "%.1f dB (no bar) to %.1f dB (the longest bar)%s",
                scale_.floorDb, scale_.ceilingDb,
                measured_.valid() ? ", until the loudness of the whole sound is measured" : "");
  return text;
}

std::string PlayedFile::update(LiveSpectrum &spectrum) {
  std::string problem = stream_->takeError();
  if (measured_.valid() &&
      measured_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    try {
      DbScale scale = withGivenEnds(measured_.get(), floorDb_, ceilingDb_);
      if (!(scale.floorDb < scale.ceilingDb)) {
        throw HostError("the loudness places the floor above the given ceiling");
      }
      scale_ = scale;
      spectrum.setScale(scale_);
      char text[200];
      std::snprintf(text, sizeof text,
                    "levels: %.1f dB (no bar) to %.1f dB (the longest bar), placed by the "
                    "loudness",
                    scale_.floorDb, scale_.ceilingDb);
      std::fprintf(stderr, "%s\n", text);
    } catch (const HostError &error) {
      problem = std::string("cannot measure the loudness: ") + error.what();
    }
  }
  return problem;
}

} // namespace vq::host
