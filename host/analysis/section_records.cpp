#include "host/analysis/section_records.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/analysis/render_plan.h"
#include "playerkit/host_error.h"

namespace vq::host {

SectionRecords::SectionRecords(std::unique_ptr<RecordSource> inner, FrameRate fps,
                               const Section &section, bool keepPixels)
    : inner_(std::move(inner)), fps_(fps) {
  const int64_t total = inner_->frameCount();
  // The frame on screen at the start: the records' frames are fixed, so the section begins on
  // one of them. The nudge keeps a time typed in decimals on the frame it names.
  constexpr double kNudge = 1e-9;
  first_ = static_cast<int64_t>(std::floor(section.startSeconds * fps.perSecond() + kNudge));
  if (first_ >= total) {
    throw UsageError("--start: " + clockText(section.startSeconds) +
                     " is past the end of the records (" +
                     clockText(static_cast<double>(total) / fps.perSecond()) + ")");
  }
  count_ = total - first_;
  if (section.durationSeconds.has_value()) {
    const auto wanted =
        static_cast<int64_t>(std::ceil(*section.durationSeconds * fps.perSecond() - kNudge));
    count_ = std::clamp<int64_t>(wanted, 1, count_);
  }
  firstFrame_ = firstHistoryFrame(0, -first_, keepPixels);
}

Section SectionRecords::sound() const {
  Section sound;
  sound.startSeconds = static_cast<double>(first_) / fps_.perSecond();
  sound.durationSeconds = static_cast<double>(count_) / fps_.perSecond();
  return sound;
}

} // namespace vq::host
