/*
 * Each record is made in two steps that share one pair of sample buffers: the source fills them
 * for the frame, then the analyser turns them into the record.
 */
#include "host/record_source.h"

#include <utility>

namespace vq::host {

// source_ is built from the member clip_, so clip_ must stay declared before it.
ClipRecords::ClipRecords(AudioClip clip, FrameRate fps, double offsetMs, DbScale scale)
    : clip_(std::move(clip)), source_(clip_, fps, offsetMs), analyser_(scale),
      left_(static_cast<size_t>(kWindowSize)), right_(static_cast<size_t>(kWindowSize)) {}

void ClipRecords::record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) {
  source_.block(frame, left_, right_);
  analyser_.analyse(left_, right_, out);
}

} // namespace vq::host
