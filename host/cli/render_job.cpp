#include "host/cli/render_job.h"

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
#include <optional>
#include <system_error>
#include <thread>

#include "host/analysis/record_queue.h"
#include "host/common/host_error.h"
#include "host/common/number_text.h"
#include "host/common/progress.h"
#include "host/common/stop_signals.h"
#include "host/common/terminal_text.h"
#include "host/output/output_sink.h"
#include "host/render/enhance_advice.h"
#include "host/render/frame_buffer.h"
#include "host/render/module_loader.h"
#include "host/render/module_settings.h"
#include "records/frame_hashes.h"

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

// The queues between the render thread and the writers. Slots go round, free -> drawn -> free,
// so nothing is allocated per frame. The first failure of any thread stops them all.
enum class Stage { Free, Drawn };
constexpr size_t kStages = 2;

class FrameQueue {
public:
  explicit FrameQueue(std::vector<Slot> &slots) {
    for (Slot &slot : slots) {
      at(Stage::Free).push_back(&slot);
    }
  }

  // The next slot of `stage`; nullptr once something has failed, or when the stage is closed
  // and empty.
  Slot *take(Stage stage) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || closed(stage) || !at(stage).empty(); });
    if (failure_ || at(stage).empty()) {
      return nullptr;
    }
    Slot *slot = at(stage).front();
    at(stage).pop_front();
    return slot;
  }
  void put(Stage stage, Slot *slot) {
    const std::lock_guard lock(mutex_);
    at(stage).push_back(slot);
    changed_.notify_all();
  }
  // No more slots will come into `stage`.
  void close(Stage stage) {
    const std::lock_guard lock(mutex_);
    closed_[static_cast<size_t>(stage)] = true;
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
  std::deque<Slot *> &at(Stage stage) { return queues_[static_cast<size_t>(stage)]; }
  bool closed(Stage stage) const { return closed_[static_cast<size_t>(stage)]; }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<std::deque<Slot *>, kStages> queues_;
  std::array<bool, kStages> closed_{};
  std::exception_ptr failure_;
};

// Threads that take slots from one stage, work on them and pass them to the next. Closed and
// joined on destruction, by an error as well.
class Workers {
public:
  Workers(FrameQueue &queue, Stage from, Stage to, const std::function<void(Slot &)> &work,
          int32_t count)
      : queue_(queue), from_(from) {
    for (int32_t i = 0; i < count; ++i) {
      threads_.emplace_back([this, to, &work] {
        while (Slot *slot = queue_.take(from_)) {
          const auto start = Clock::now();
          try {
            work(*slot);
          } catch (...) {
            queue_.fail(std::current_exception());
          }
          busy_ +=
              std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
          queue_.put(to, slot);
        }
      });
    }
  }
  ~Workers() { join(); }
  Workers(const Workers &) = delete;
  Workers &operator=(const Workers &) = delete;

  // Waits until the stage they take from is closed and done.
  void join() {
    queue_.close(from_);
    for (std::thread &thread : threads_) {
      if (thread.joinable()) {
        thread.join();
      }
    }
  }
  double busySeconds() const { return static_cast<double>(busy_.load()) * 1e-9; }

private:
  FrameQueue &queue_;
  Stage from_;
  std::vector<std::thread> threads_;
  std::atomic<int64_t> busy_{0};
};

// Frame slots: at least two (one drawn while the other is written), at most what fits in
// kSlotBudget bytes.
constexpr size_t kMinSlots = 2;
constexpr size_t kSlotBudget = size_t{512} << 20;

std::string stoppedMessage(int signal, size_t done, size_t total) {
  return "stopped by " + signalName(signal) + " after " + groupedText(static_cast<int64_t>(done)) +
         " of " + countText(static_cast<int64_t>(total), "frame");
}

// What a stop did to the output, for the end of the message.
std::string stoppedOutputNote(const OutputSink &sink, bool hadEarlier) {
  if (!sink.writesFiles()) {
    return "";
  }
  return "; removed the unfinished " + sink.name() +
         (hadEarlier ? " (the earlier file of that name is as it was)" : "");
}

// Where --hashes writes: a file under a temporary name until the render is done, or standard
// output.
class HashOutput {
public:
  HashOutput(const RenderOptions &options, const InputFiles &inputs) {
    if (options.hashesPath == kStandardOutputName) {
      if (options.output == kStandardOutputName) {
        throw UsageError("--hashes -: standard output already takes the frames of -o -");
      }
      stream_ = stdout;
      name_ = "standard output";
      return;
    }
    std::error_code error;
    if (!options.output.empty() &&
        std::filesystem::weakly_canonical(options.output, error) ==
            std::filesystem::weakly_canonical(options.hashesPath, error)) {
      throw UsageError("--hashes: '" + options.hashesPath + "' is the output of -o too");
    }
    file_.emplace(options.hashesPath, inputs);
    stream_ = file_->stream();
    name_ = options.hashesPath;
  }
  std::FILE *stream() const { return stream_; }
  const std::string &name() const { return name_; }
  void finish() {
    if (file_) {
      file_->commit(false);
    } else if (std::fflush(stream_) != 0) {
      throw HostError("--hashes: cannot write to standard output");
    }
  }

private:
  std::optional<OutputFile> file_;
  std::FILE *stream_ = nullptr;
  std::string name_;
};

// Throws a UsageError for --hashes with an output that does not show every frame, or a
// --settings-at beyond the last frame.
void checkReplayOptions(const RenderOptions &options, const std::vector<int64_t> &shown,
                        int64_t frameCount) {
  if (!options.hashesPath.empty() && !shown.empty()) {
    throw UsageError("--hashes: a .png shows chosen frames only; hash every frame of a video, "
                     "a frame folder, - or --null");
  }
  for (const records::SettingsChange &change : options.settingsAt) {
    if (change.frame >= frameCount) {
      throw UsageError("--settings-at " + std::to_string(change.frame) + "=" + change.profile +
                       ": the render has " + countText(frameCount, "frame") + ", numbered from 0");
    }
  }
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
  for (const records::SettingsChange &change : options.settingsAt) {
    inputs.add(change.profile);
  }

  std::error_code error;
  const bool hadEarlier =
      !options.output.empty() && std::filesystem::is_regular_file(options.output, error);
  const std::unique_ptr<OutputSink> sink =
      makeOutputSink(options, SinkContext{&inputs, input.soundtrack});
  std::optional<HashOutput> hashOutput;
  try {
    if (!options.hashesPath.empty()) {
      hashOutput.emplace(options, inputs);
    }
    const LoadedModule module = LoadedModule::open(modulePath);
    applyModuleSettings(module, options.profile, options.settings);
    if (const auto advice = enhanceAdvice(enhanceIsOn(module), options.bands,
                                          "for Enhance's own view give --bands linear")) {
      say(*advice);
    }

    const auto decodeStart = Clock::now();
    const std::unique_ptr<RecordSource> source = input.open();
    times.decode = secondsSince(decodeStart);
    const std::vector<int64_t> shown = sink->shownFrames(source->frameCount());
    const std::vector<int64_t> frames =
        renderedFrames(shown, source->frameCount(), options.keepPixels);
    checkReplayOptions(options, shown, source->frameCount());
    records::SettingsSchedule schedule(options.settingsAt);

    const int32_t width = options.width;
    const int32_t height = options.height;
    const int32_t pitch = options.pitch != 0 ? options.pitch : width;
    const int32_t pixelBytes = sink->pixelBytes();
    const bool withAlpha = pixelBytes == 4;
    // Without kept pixels, each frame is drawn straight into its slot, whose words already are
    // the RGBA bytes the sink takes (on a little-endian machine, with no spare pitch), cleared
    // just before (so it is in the cache when the module draws; measured faster than clearing
    // on other threads). Otherwise one buffer is drawn and copied out.
    const bool drawsInPlace = !options.keepPixels && pitch == width &&
                              (pixelBytes == 4 || pixelBytes == 0) &&
                              std::endian::native == std::endian::little;
    const uint32_t background = backgroundWord(options.background);
    const size_t words = static_cast<size_t>(pitch) * static_cast<size_t>(height);
    std::optional<records::FrameHashWriter> hashes;
    if (hashOutput) {
      hashes.emplace(hashOutput->stream(), hashOutput->name(),
                     static_cast<uint32_t>(options.fps.numerator),
                     static_cast<uint32_t>(options.fps.denominator), width, height);
    }

    const int32_t writerCount = std::max(1, sink->writers());
    // One slot per thread and two for the render thread, as far as kSlotBudget goes: at the
    // largest frame sizes fewer slots only make the threads take turns.
    const size_t slotBytes = drawsInPlace
                                 ? words * sizeof(uint32_t)
                                 : static_cast<size_t>(width) * static_cast<size_t>(height) *
                                       static_cast<size_t>(std::max(pixelBytes, 1));
    const size_t wanted = static_cast<size_t>(writerCount) + 2;
    std::vector<Slot> slots(std::clamp(kSlotBudget / slotBytes, kMinSlots, wanted));
    if (drawsInPlace) {
      for (Slot &slot : slots) {
        slot.words.assign(words, background);
      }
    }
    std::optional<FrameBuffer> buffer;
    if (!drawsInPlace) {
      buffer.emplace(width, height, pitch, options.background, options.keepPixels);
    }

    const std::function<void(Slot &)> output = [&](Slot &slot) {
      if (slot.shown && pixelBytes > 0) {
        if (drawsInPlace) {
          const auto *const bytes = reinterpret_cast<const uint8_t *>(slot.words.data());
          sink->write(slot.frame, std::span(bytes, slot.words.size() * sizeof(uint32_t)));
        } else {
          sink->write(slot.frame, slot.bytes);
        }
      }
    };

    FrameQueue queue(slots);
    Progress progress(static_cast<int64_t>(frames.size()), options.quiet);
    double renderSeconds = 0.0;
    double analysisSeconds = 0.0;
    {
      // audio -> analysis, on its own thread, a few frames ahead
      RecordQueue records(*source, frames);
      Workers writers(queue, Stage::Drawn, Stage::Free, output, writerCount);
      size_t nextShown = 0;
      for (size_t i = 0; i < frames.size(); ++i) {
        if (const int signal = stopSignal()) {
          throw Stopped(signal, stoppedMessage(signal, i, frames.size()));
        }
        const int64_t k = frames[i];
        const bool isShown = shown.empty() || (nextShown < shown.size() && shown[nextShown] == k);
        if (isShown && !shown.empty()) {
          ++nextShown;
        }
        const RecordQueue::Record &record = records.next();
        Slot *const slot = queue.take(Stage::Free);
        if (slot == nullptr) {
          break; // a writer failed; its error follows
        }
        // -> module, with the profiles due before this frame
        schedule.before(k, [&module](const std::string &profile) { module.loadSettings(profile); });
        const auto start = Clock::now();
        const uint32_t *drawn = nullptr;
        if (drawsInPlace) {
          fillWords(drawableWords(slot->words, height, pitch), background);
          module.render(slot->words.data(), width, height, pitch, record.data());
          drawn = slot->words.data();
        } else {
          module.render(buffer->startFrame(), width, height, pitch, record.data());
          if (isShown && pixelBytes > 0) {
            buffer->copyOut(slot->bytes, withAlpha);
          }
          drawn = buffer->words();
        }
        renderSeconds += secondsSince(start);
        if (hashes) {
          hashes->add(k, drawn, pitch);
        }
        // -> output
        slot->frame = k;
        slot->shown = isShown;
        queue.put(Stage::Drawn, slot);
        progress.update(static_cast<int64_t>(i) + 1);
      }
      writers.join();
      times.output = writers.busySeconds();
      analysisSeconds = records.busySeconds();
      progress.clear();
    }
    if (const std::exception_ptr failure = queue.failure()) {
      std::rethrow_exception(failure);
    }
    if (const int signal = stopSignal()) {
      throw Stopped(signal, stoppedMessage(signal, frames.size(), frames.size()));
    }
    const auto finishStart = Clock::now();
    sink->finish();
    if (hashOutput) {
      hashOutput->finish();
    }
    times.output += secondsSince(finishStart);
    times.decode += source->decodeSeconds();
    times.analysis = analysisSeconds - source->decodeSeconds();
    times.render = renderSeconds;
    times.wall = secondsSince(started);

    const auto shownCount = static_cast<int64_t>(shown.empty() ? frames.size() : shown.size());
    if (!options.quiet) {
      say(Progress::summary(shownCount, static_cast<int64_t>(frames.size()), sink->name(),
                            options.fps, times.wall, sink->isPicture()));
    }
    if (options.stats) {
      say("time: decode " + secondsText(times.decode) + ", analysis " +
          secondsText(times.analysis) + ", render " + secondsText(times.render) + ", output " +
          secondsText(times.output) + " (each on its own thread, so they overlap); wall " +
          secondsText(times.wall));
    }
  } catch (const Stopped &stopped) {
    sink->abort();
    throw Stopped(stopped.signal(), stopped.what() + stoppedOutputNote(*sink, hadEarlier));
  } catch (...) {
    sink->abort();
    throw;
  }
  return times;
}

} // namespace vq::host
