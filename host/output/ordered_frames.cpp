/*
 * Hands a fixed pool of frames from threads that fill them in any order to a taker that gets them
 * in index order. A frame travels through takeFree(), fill(), takeNext() and release(), then
 * starts again. One mutex guards the lists and flags, and one condition variable wakes both sides.
 * close() lets the taker finish the run of filled frames, whereas stop() makes both sides return
 * null at once.
 */
#include "host/output/ordered_frames.h"

extern "C" {
#include <libavutil/frame.h>
}

#include "host/output/frame_conversion.h"
#include "playerkit/host_error.h"

namespace vq::host {

OrderedFrames::OrderedFrames(size_t count, int32_t width, int32_t height, AVPixelFormat format)
    : width_(width), height_(height), format_(format) {
  try {
    for (size_t i = 0; i < count; ++i) {
      all_.push_back(allocateFrame(width, height, format));
    }
  } catch (...) {
    for (AVFrame *frame : all_) {
      av_frame_free(&frame);
    }
    throw;
  }
  // all_ keeps ownership for the destructor; the other containers only lend the same pointers.
  free_ = all_;
}

OrderedFrames::~OrderedFrames() {
  for (AVFrame *frame : all_) {
    av_frame_free(&frame);
  }
}

AVFrame *OrderedFrames::takeFree(int64_t index) {
  std::unique_lock lock(mutex_);
  // Frames far ahead wait, so that the frames before them always find a free one.
  const auto ahead = static_cast<int64_t>(all_.size());
  // With 4 frames and next_ at 10, indices 10 to 13 may take one and 14 waits. Otherwise 11 to 14
  // could hold all four, 10 would never get one, and the taker would wait for ever.
  changed_.wait(lock, [&] { return stopped_ || (!free_.empty() && index < next_ + ahead); });
  if (stopped_) {
    return nullptr;
  }
  AVFrame *frame = free_.back();
  free_.pop_back();
  // The frame is now this thread's alone, so allocation need not hold up the others; release()
  // below also takes the mutex, which is not recursive.
  lock.unlock();
  // An encoder that works on several frames at once may still hold this frame's pictures: then
  // it gets new ones.
  if (av_frame_is_writable(frame) == 0) {
    // Unref also clears the size and format, which av_frame_get_buffer needs.
    av_frame_unref(frame);
    frame->width = width_;
    frame->height = height_;
    frame->format = format_;
    if (av_frame_get_buffer(frame, 0) < 0) {
      // Put back before the throw, so the pool does not shrink.
      release(frame);
      throw HostError("out of memory for a video frame");
    }
  }
  return frame;
}

void OrderedFrames::fill(int64_t index, AVFrame *frame) {
  const std::lock_guard lock(mutex_);
  // Fill each index once: emplace keeps the first frame, and a second one would never return to
  // the pool.
  filled_.emplace(index, frame);
  changed_.notify_all();
}

AVFrame *OrderedFrames::takeNext() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopped_ || closed_ || filled_.contains(next_); });
  const auto found = filled_.find(next_);
  // Once closed, a missing next index means the end, even if later ones are filled.
  if (stopped_ || found == filled_.end()) {
    return nullptr;
  }
  AVFrame *frame = found->second;
  filled_.erase(found);
  ++next_;
  return frame;
}

// Call only when done with the frame; references an encoder still holds are dealt with in
// takeFree().
void OrderedFrames::release(AVFrame *frame) {
  const std::lock_guard lock(mutex_);
  free_.push_back(frame);
  changed_.notify_all();
}

void OrderedFrames::close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

bool OrderedFrames::stopped() {
  const std::lock_guard lock(mutex_);
  return stopped_;
}

void OrderedFrames::stop() {
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

} // namespace vq::host
