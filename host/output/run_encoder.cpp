/*
 * Cuts the frame sequence into runs, encodes each on its own thread and hands the packets on in
 * run order. The caller's thread queues frames through send(), which also delivers runs that have
 * finished; finish() drains the rest. Each run's mutex guards its queue and flags, while
 * finishedMutex_ guards the count of encoding runs. The deque of runs has no lock, so send(),
 * finish() and stop() must not overlap.
 */
#include "host/output/run_encoder.h"

#include <exception>

#include "host/common/threads.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace vq::host {

struct RunEncoder::Run {
  int64_t first = 0;
  int64_t count = 0; // frames sent to it so far
  std::unique_ptr<Encoder> encoder;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<AVFrame *> frames; // not yet taken by the encoder
  bool closed = false;          // no more frames will come
  bool stopped = false;
  bool done = false;
  std::vector<AVPacket *> packets;
  std::exception_ptr failure;
  std::thread thread;

  ~Run() {
    for (AVPacket *packet : packets) {
      av_packet_free(&packet);
    }
  }

  // The thread's body: encodes queued frames until the run is closed and empty, or stopped. An
  // exception is stored for handFinished to rethrow on the caller's thread.
  void work(const std::function<void(AVFrame *)> &release) {
    const PacketTaker keep = [this](AVPacket &packet) {
      AVPacket *kept = av_packet_alloc();
      if (kept == nullptr) {
        throw std::bad_alloc();
      }
      av_packet_move_ref(kept, &packet);
      // No lock is needed: handFinished reads the packets only after joining this thread.
      packets.push_back(kept);
    };
    try {
      for (;;) {
        AVFrame *frame = nullptr;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return stopped || closed || !frames.empty(); });
          if (stopped) {
            break;
          }
          // An empty queue here means closed, so frames queued before closing are all encoded
          // first. The null frame then drains the packets the encoder still holds.
          if (frames.empty()) {
            lock.unlock();
            encoder->encode(nullptr, keep);
            break;
          }
          frame = frames.front();
          frames.pop_front();
        }
        try {
          encoder->encode(frame, keep);
        } catch (...) {
          // The frame has already left the queue, so stop() would not find it; it must go back
          // here.
          release(frame);
          throw;
        }
        release(frame);
      }
    } catch (...) {
      const std::lock_guard lock(mutex);
      failure = std::current_exception();
    }
    encoder.reset(); // its look-ahead and reference frames go now, not when the run is handed on
    const std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
  }
};

RunEncoder::RunEncoder(const VideoStream &stream, int64_t runLength, int32_t maxRuns, int threads,
                       bool globalHeader, std::function<void(AVFrame *)> release,
                       const std::string &name)
    : stream_(stream), runLength_(runLength), maxRuns_(static_cast<size_t>(maxRuns)),
      threads_(threads), globalHeader_(globalHeader), release_(std::move(release)), name_(name),
      first_(openVideoEncoder(stream, threads, globalHeader, name)) {}

RunEncoder::~RunEncoder() { stop(); }

const AVCodecContext &RunEncoder::context() const { return first_->context(); }

// The first run takes the encoder opened by the constructor, which empties first_; later runs open
// their own.
void RunEncoder::open(int64_t first) {
  auto run = std::make_unique<Run>();
  run->first = first;
  run->encoder =
      first_ ? std::move(first_) : openVideoEncoder(stream_, threads_, globalHeader_, name_);
  Run *const started = run.get();
  started->thread = startThread("for a VP9 run", [this, started] {
    started->work(release_);
    const std::lock_guard lock(finishedMutex_);
    --encoding_;
    finishedChanged_.notify_all();
  });
  runs_.push_back(std::move(run));
}

void RunEncoder::send(AVFrame *frame, int64_t index, const PacketTaker &take) {
  // With a run length of 120, frame 119 still belongs to the run starting at 0, and frame 120
  // opens the next.
  if (runs_.empty() || runs_.back()->first + runLength_ <= index) {
    if (!runs_.empty()) {
      Run &last = *runs_.back();
      const std::lock_guard lock(last.mutex);
      // Closing must precede the wait below: with maxRuns 1, an unclosed run would keep waiting
      // for frames and never free its place.
      last.closed = true;
      last.changed.notify_all();
    }
    // Room for one more run: fewer than maxRuns encoding. A finished run that waits for the
    // runs before it to be handed on holds only its packets.
    {
      std::unique_lock lock(finishedMutex_);
      finishedChanged_.wait(lock, [&] { return encoding_ < maxRuns_; });
      ++encoding_;
    }
    try {
      open(index);
    } catch (...) {
      // No thread was started to lower the count, so the reserved place is given back here.
      const std::lock_guard lock(finishedMutex_);
      --encoding_;
      throw;
    }
  }
  Run &run = *runs_.back();
  // Timestamps count across the whole stream, not within the run, so the joined packets need no
  // shifting.
  frame->pts = index;
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  {
    const std::lock_guard lock(run.mutex);
    run.frames.push_back(frame);
    ++run.count;
    run.changed.notify_all();
  }
  handFinished(false, take);
}

void RunEncoder::handFinished(bool wait, const PacketTaker &take) {
  while (!runs_.empty()) {
    Run &run = *runs_.front();
    {
      std::unique_lock lock(run.mutex);
      if (!run.done && !wait) {
        return;
      }
      run.changed.wait(lock, [&] { return run.done; });
    }
    // Only the oldest run is waited for; those after it are handed on only if already done.
    wait = false;
    run.thread.join();
    if (run.failure) {
      std::rethrow_exception(run.failure);
    }
    for (AVPacket *packet : run.packets) {
      take(*packet);
    }
    handedFrames_ = run.first + run.count;
    runs_.pop_front();
  }
}

void RunEncoder::finish(const PacketTaker &take) {
  if (!runs_.empty()) {
    Run &last = *runs_.back();
    const std::lock_guard lock(last.mutex);
    last.closed = true;
    last.changed.notify_all();
  }
  // Each pass waits for the run now at the front, then delivers any finished ones behind it.
  while (!runs_.empty()) {
    handFinished(true, take);
  }
}

void RunEncoder::stop() noexcept {
  for (const std::unique_ptr<Run> &run : runs_) {
    {
      const std::lock_guard lock(run->mutex);
      run->stopped = true;
      run->changed.notify_all();
    }
    // A run whose failure was rethrown is still in the deque but already joined.
    if (run->thread.joinable()) {
      run->thread.join();
    }
    // With the thread gone, frames it never took are returned to their owner here.
    for (AVFrame *frame : run->frames) {
      release_(frame);
    }
    run->frames.clear();
  }
  runs_.clear();
}

} // namespace vq::host
