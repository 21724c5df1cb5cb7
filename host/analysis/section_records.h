// The records of a section (section.h) of records made for the whole sound (a record file): the
// frames from the one on screen at the section's start, numbered from 0 there, and before it the
// frames its peak markers need.
#pragma once

#include <memory>

#include "host/analysis/record_source.h"
#include "playerkit/frame_rate.h"
#include "playerkit/section.h"

namespace vq::host {

class SectionRecords final : public RecordSource {
public:
  // The frames of `inner` (at `fps`, from its frame 0) that `section` takes; with `keepPixels`
  // every frame before it as well. Throws a UsageError naming --start for a start past the last
  // frame.
  SectionRecords(std::unique_ptr<RecordSource> inner, FrameRate fps, const Section &section,
                 bool keepPixels);

  int64_t frameCount() const override { return count_; }
  int64_t firstFrame() const override { return firstFrame_; }
  void record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) override {
    inner_->record(first_ + frame, out);
  }
  double decodeSeconds() const override { return inner_->decodeSeconds(); }

  // The part of the sound these frames show, from the first frame's start for as long as they
  // last: what a video of them carries.
  Section sound() const;

private:
  std::unique_ptr<RecordSource> inner_;
  FrameRate fps_;
  int64_t first_ = 0; // inner's frame that is frame 0
  int64_t count_ = 0;
  int64_t firstFrame_ = 0;
};

} // namespace vq::host
