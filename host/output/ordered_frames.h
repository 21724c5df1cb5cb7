// Encoder frames going round between the threads that convert the module's frames and the one
// thread that encodes them: free -> filled (by any thread, in any order) -> taken in frame order
// -> free. A fixed number of frames, allocated once, so memory stays bounded however long the
// video is.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
struct AVFrame;
}

namespace vq::host {

class OrderedFrames {
public:
  // `count` frames of that size and layout. Throws a HostError if there is no memory.
  OrderedFrames(size_t count, int32_t width, int32_t height, AVPixelFormat format);
  ~OrderedFrames();
  OrderedFrames(const OrderedFrames &) = delete;
  OrderedFrames &operator=(const OrderedFrames &) = delete;

  // A free frame for frame number `index`, whose pictures nothing else holds, waiting for one
  // (and for the frames before it to be taken, if it is a whole round ahead); nullptr once
  // stopped.
  AVFrame *takeFree(int64_t index);
  // Frame number `index` is in `frame`, ready to be taken.
  void fill(int64_t index, AVFrame *frame);
  // The frame numbered one more than the last one taken (0 first), waiting for it; nullptr once
  // stopped, or once closed with that frame never filled.
  AVFrame *takeNext();
  // A frame back to the free ones.
  void release(AVFrame *frame);
  // No more frames will be filled.
  void close();
  // Wakes every waiting thread; from now on nothing is handed out.
  void stop();
  bool stopped();

private:
  int32_t width_;
  int32_t height_;
  AVPixelFormat format_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AVFrame *> all_;
  std::vector<AVFrame *> free_;
  std::map<int64_t, AVFrame *> filled_;
  int64_t next_ = 0;
  bool closed_ = false;
  bool stopped_ = false;
};

} // namespace vq::host
