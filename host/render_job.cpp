#include "host/render_job.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/frame_buffer.h"
#include "host/host_error.h"
#include "host/module_loader.h"
#include "host/number_text.h"
#include "host/output_sink.h"
#include "host/progress.h"
#include "host/stop_signals.h"

namespace vq::host {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One frame on its way from the module to the output.
struct Slot {
  std::vector<uint32_t> words; // drawn into directly (see drawsInPlace)
  std::vector<uint8_t> bytes;  // or copied out of the one frame buffer
  int64_t frame = 0;
  bool shown = false;
};

// The short queue between the render thread and the writers: slots go round, free -> drawn ->
// written -> free, so nothing is allocated per frame. The first failure of any thread stops all.
class FrameQueue {
public:
  explicit FrameQueue(std::vector<Slot> &slots) {
    for (Slot &slot : slots) {
      free_.push_back(&slot);
    }
  }

  // A free slot to draw into; nullptr once something has failed.
  Slot *takeFree() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || !free_.empty(); });
    if (failure_) {
      return nullptr;
    }
    Slot *slot = free_.front();
    free_.pop_front();
    return slot;
  }
  void pushDrawn(Slot *slot) {
    const std::lock_guard lock(mutex_);
    drawn_.push_back(slot);
    changed_.notify_all();
  }
  // The next drawn slot; nullptr when there are no more frames or something has failed.
  Slot *takeDrawn() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || closed_ || !drawn_.empty(); });
    if (failure_ || drawn_.empty()) {
      return nullptr;
    }
    Slot *slot = drawn_.front();
    drawn_.pop_front();
    return slot;
  }
  void giveBack(Slot *slot) {
    const std::lock_guard lock(mutex_);
    free_.push_back(slot);
    changed_.notify_all();
  }
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  void fail(std::exception_ptr failure) {
    const std::lock_guard lock(mutex_);
    if (!failure_) {
      failure_ = std::move(failure);
    }
    changed_.notify_all();
  }
  std::exception_ptr failure() {
    const std::lock_guard lock(mutex_);
    return failure_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Slot *> free_;
  std::deque<Slot *> drawn_;
  bool closed_ = false;
  std::exception_ptr failure_;
};

// The writer threads: each takes drawn slots, hands shown frames to the sink and readies the
// slot for its next frame. Joined on destruction, by an error as well.
class Writers {
public:
  Writers(FrameQueue &queue, OutputSink &sink, const std::function<void(Slot &)> &output,
          int32_t count)
      : queue_(queue) {
    for (int32_t i = 0; i < count; ++i) {
      threads_.emplace_back([this, &sink, &output] {
        (void)sink;
        while (Slot *slot = queue_.takeDrawn()) {
          const auto start = Clock::now();
          try {
            output(*slot);
          } catch (...) {
            queue_.fail(std::current_exception());
          }
          busy_ +=
              std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
          queue_.giveBack(slot);
        }
      });
    }
  }
  ~Writers() { join(); }
  Writers(const Writers &) = delete;
  Writers &operator=(const Writers &) = delete;

  void join() {
    queue_.close();
    for (std::thread &thread : threads_) {
      if (thread.joinable()) {
        thread.join();
      }
    }
  }
  double busySeconds() const { return static_cast<double>(busy_.load()) * 1e-9; }

private:
  FrameQueue &queue_;
  std::vector<std::thread> threads_;
  std::atomic<int64_t> busy_{0};
};

std::string stoppedMessage(int signal, const OutputSink &sink, bool hadEarlier) {
  std::string message = "stopped by " + signalName(signal) + "; the unfinished output was " +
                        "removed, nothing was written to " + sink.name();
  if (hadEarlier) {
    message += " (the earlier file of that name is as it was)";
  }
  return message;
}

} // namespace

std::vector<int64_t> renderedFrames(const std::vector<int64_t> &shown, int64_t frameCount,
                                    bool keepPixels) {
  std::vector<int64_t> frames;
  if (shown.empty()) {
    for (int64_t k = 0; k < frameCount; ++k) {
      frames.push_back(k);
    }
    return frames;
  }
  int64_t next = 0; // the first frame not yet rendered
  for (const int64_t target : shown) {
    const int64_t from = keepPixels ? next : std::max(next, target - kPeakHistoryFrames);
    for (int64_t k = from; k <= target; ++k) {
      frames.push_back(k);
    }
    next = std::max(next, target + 1);
  }
  return frames;
}

RenderTimes renderAll(const RenderOptions &options, const RenderInput &input,
                      Clock::time_point started) {
  RenderTimes times;
  const std::string modulePath =
      options.modulePath.empty() ? defaultModulePath() : options.modulePath;
  InputFiles inputs;
  for (const std::string &file : input.files) {
    inputs.add(file);
  }
  inputs.add(options.profile);
  inputs.add(modulePath);

  std::error_code error;
  const bool hadEarlier =
      !options.output.empty() && std::filesystem::is_regular_file(options.output, error);
  const std::unique_ptr<OutputSink> sink =
      makeOutputSink(options, SinkContext{&inputs, input.soundtrack});
  try {
    const LoadedModule module = LoadedModule::open(modulePath);
    if (!options.profile.empty()) {
      module.loadSettings(options.profile);
    }

    const auto decodeStart = Clock::now();
    const std::unique_ptr<RecordSource> source = input.open();
    times.decode = secondsSince(decodeStart);
    const std::vector<int64_t> shown = sink->shownFrames(source->frameCount());
    const std::vector<int64_t> frames =
        renderedFrames(shown, source->frameCount(), options.keepPixels);

    const int32_t width = options.width;
    const int32_t height = options.height;
    const int32_t pitch = options.pitch != 0 ? options.pitch : width;
    const int32_t pixelBytes = sink->pixelBytes();
    const bool withAlpha = pixelBytes == 4;
    // Without kept pixels, each frame is drawn straight into its slot, whose words already are
    // the RGBA bytes the sink takes (on a little-endian machine, with no spare pitch); the
    // writer clears the slot for its next frame. Otherwise one buffer is drawn and copied out.
    const bool drawsInPlace = !options.keepPixels && pitch == width &&
                              (pixelBytes == 4 || pixelBytes == 0) &&
                              std::endian::native == std::endian::little;
    const uint32_t background = backgroundWord(options.background);
    const size_t words = static_cast<size_t>(pitch) * static_cast<size_t>(height);

    const int32_t writerCount = std::max(1, sink->writers());
    std::vector<Slot> slots(static_cast<size_t>(writerCount) + 2);
    if (drawsInPlace) {
      for (Slot &slot : slots) {
        slot.words.assign(words, background);
      }
    }
    FrameBuffer buffer(width, height, pitch, options.background, options.keepPixels);

    const std::function<void(Slot &)> output = [&](Slot &slot) {
      if (slot.shown && pixelBytes > 0) {
        if (drawsInPlace) {
          const auto *const bytes = reinterpret_cast<const uint8_t *>(slot.words.data());
          sink->write(slot.frame, std::span(bytes, slot.words.size() * sizeof(uint32_t)));
        } else {
          sink->write(slot.frame, slot.bytes);
        }
      }
      if (drawsInPlace) {
        std::fill(slot.words.begin(), slot.words.end(), background);
      }
    };

    FrameQueue queue(slots);
    Progress progress(static_cast<int64_t>(frames.size()), options.quiet);
    std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
    double renderSeconds = 0.0;
    double analysisSeconds = 0.0;
    {
      Writers writers(queue, *sink, output, writerCount);
      size_t nextShown = 0;
      for (size_t i = 0; i < frames.size(); ++i) {
        if (const int signal = stopSignal()) {
          throw Stopped(signal, stoppedMessage(signal, *sink, hadEarlier));
        }
        const int64_t k = frames[i];
        const bool isShown = shown.empty() || (nextShown < shown.size() && shown[nextShown] == k);
        if (isShown && !shown.empty()) {
          ++nextShown;
        }
        // audio -> analysis
        auto start = Clock::now();
        source->record(k, record);
        analysisSeconds += secondsSince(start);
        Slot *const slot = queue.takeFree();
        if (slot == nullptr) {
          break; // a writer failed; its error follows
        }
        // -> module
        start = Clock::now();
        if (drawsInPlace) {
          module.render(slot->words.data(), width, height, pitch, record.data());
        } else {
          module.render(buffer.startFrame(), width, height, pitch, record.data());
          if (isShown && pixelBytes > 0) {
            buffer.copyOut(slot->bytes, withAlpha);
          }
        }
        renderSeconds += secondsSince(start);
        // -> output
        slot->frame = k;
        slot->shown = isShown;
        queue.pushDrawn(slot);
        progress.update(static_cast<int64_t>(i) + 1);
      }
      writers.join();
      times.output = writers.busySeconds();
      progress.clear();
    }
    if (const std::exception_ptr failure = queue.failure()) {
      std::rethrow_exception(failure);
    }
    if (const int signal = stopSignal()) {
      throw Stopped(signal, stoppedMessage(signal, *sink, hadEarlier));
    }
    const auto finishStart = Clock::now();
    sink->finish();
    times.output += secondsSince(finishStart);
    times.decode += source->decodeSeconds();
    times.analysis = analysisSeconds - source->decodeSeconds();
    times.render = renderSeconds;
    times.wall = secondsSince(started);

    const auto shownCount = static_cast<int64_t>(shown.empty() ? frames.size() : shown.size());
    if (!options.quiet) {
      std::fprintf(stderr, "%s\n",
                   Progress::summary(shownCount, static_cast<int64_t>(frames.size()), sink->name(),
                                     options.fps, times.wall)
                       .c_str());
    }
    if (options.stats) {
      std::fprintf(stderr,
                   "time: decode %s, analysis %s, render %s, output %s (each on its own "
                   "thread, so they overlap); wall %s\n",
                   secondsText(times.decode).c_str(), secondsText(times.analysis).c_str(),
                   secondsText(times.render).c_str(), secondsText(times.output).c_str(),
                   secondsText(times.wall).c_str());
    }
  } catch (...) {
    sink->abort();
    throw;
  }
  return times;
}

} // namespace vq::host
