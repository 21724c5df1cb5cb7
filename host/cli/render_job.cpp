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
#include <utility>

#include "host/analysis/record_queue.h"
#include "host/common/memory_room.h"
#include "host/common/progress.h"
#include "host/common/stop_signals.h"
#include "host/common/terminal_text.h"
#include "host/common/threads.h"
#include "host/output/output_sink.h"
#include "host/output/video_memory.h"
#include "host/render/enhance_advice.h"
#include "host/render/frame_buffer.h"
#include "host/render/frame_scaler.h"
#include "host/render/setting_overrides.h"
#include "host/render/setting_values.h"
#include "playerkit/colour_rebuild.h"
#include "playerkit/host_error.h"
#include "playerkit/module_loader.h"
#include "playerkit/number_text.h"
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
  Workers(FrameQueue &queue, Stage from, Stage to, std::function<void(Slot &)> work, int32_t count)
      : queue_(queue), from_(from), work_(std::move(work)) {
    try {
      for (int32_t i = 0; i < count; ++i) {
        threads_.push_back(startThread("to write the frames", [this, to] {
          while (Slot *slot = queue_.take(from_)) {
            const auto start = Clock::now();
            try {
              work_(*slot);
            } catch (...) {
              queue_.fail(std::current_exception());
            }
            busy_ +=
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            queue_.put(to, slot);
          }
        }));
      }
    } catch (...) {
      join(); // the threads already started end before the error goes on
      throw;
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
  std::function<void(Slot &)> work_;
  std::vector<std::thread> threads_;
  std::atomic<int64_t> busy_{0};
};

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
  HashOutput(const RenderOptions &options, const InputFiles &inputs, const OutputSink &sink) {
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
    if (sink.claims(options.hashesPath)) {
      throw UsageError("--hashes: '" + options.hashesPath + "' is a frame file of the -o folder '" +
                       sink.name() + "' (frame_NNNNNN.png); choose a name outside that pattern");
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

// The files a render reads, which no output may be.
InputFiles inputFilesOf(const RenderOptions &options, const RenderInput &input,
                        const std::string &modulePath) {
  InputFiles inputs;
  for (const std::string &file : input.files) {
    inputs.add(file);
  }
  inputs.add(options.profile);
  inputs.add(modulePath);
  for (const records::SettingsChange &change : options.settingsAt) {
    inputs.add(change.profile);
  }
  return inputs;
}

// The frames a render draws, and those of them the output takes (empty: every one).
struct FramePlan {
  std::vector<int64_t> shown;
  std::vector<int64_t> frames;
};

// How each frame is drawn and handed on.
struct DrawLayout {
  int32_t width = 0; // the module's frame
  int32_t height = 0;
  int32_t pitch = 0;
  DrawingSize drawing; // and how it is scaled up to the output's
  // The frames the sink takes: the output's size, or the module's where the sink enlarges them
  // itself (a video converts them first).
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  bool scaledHere = false; // the module's frames are scaled up before the sink takes them
  int32_t pixelBytes = 0;  // what the sink takes per pixel; 0: nothing
  bool withAlpha = false;
  // Drawn straight into its slot's words, else into one buffer and copied out.
  bool inPlace = false;
  uint32_t background = 0;
  size_t words = 0; // of one frame, with its pitch
};

DrawLayout chooseLayout(const RenderOptions &options, const OutputSink &sink) {
  DrawLayout layout;
  layout.drawing = drawingSizeOf(options);
  layout.width = layout.drawing.width;
  layout.height = layout.drawing.height;
  layout.pitch = options.pitch != 0 ? options.pitch : layout.width;
  const bool sinkEnlarges = layout.drawing.scaled() && sink.enlargesDrawnFrames();
  layout.scaledHere = layout.drawing.scaled() && !sinkEnlarges;
  layout.outputWidth = sinkEnlarges ? layout.width : options.width;
  layout.outputHeight = sinkEnlarges ? layout.height : options.height;
  layout.pixelBytes = sink.pixelBytes();
  layout.withAlpha = layout.pixelBytes == 4;
  // Without kept pixels or scaling, each frame is drawn straight into its slot, whose words
  // already are the RGBA bytes the sink takes (on a little-endian machine, with no spare pitch),
  // cleared just before (so it is in the cache when the module draws; measured faster than
  // clearing on other threads). Otherwise one buffer is drawn and copied out, scaled up to the
  // output's size where the module draws at a fraction of it.
  layout.inPlace = !options.keepPixels && !layout.scaledHere && layout.pitch == layout.width &&
                   (layout.pixelBytes == 4 || layout.pixelBytes == 0) &&
                   std::endian::native == std::endian::little;
  layout.background = backgroundWord(options.background);
  layout.words = static_cast<size_t>(layout.pitch) * static_cast<size_t>(layout.height);
  return layout;
}

// One slot per writer and two for the render thread, as far as kSlotBudget goes: at the
// largest frame sizes fewer slots only make the threads take turns.
std::vector<Slot> makeSlots(const DrawLayout &layout, int32_t writerCount) {
  const size_t slotBytes = layout.inPlace ? layout.words * sizeof(uint32_t)
                                          : static_cast<size_t>(layout.outputWidth) *
                                                static_cast<size_t>(layout.outputHeight) *
                                                static_cast<size_t>(std::max(layout.pixelBytes, 1));
  const size_t count = renderSlotCount(slotBytes, writerCount);
  try {
    std::vector<Slot> slots(count);
    if (layout.inPlace) {
      for (Slot &slot : slots) {
        slot.words.assign(layout.words, layout.background);
      }
    }
    return slots;
  } catch (const std::bad_alloc &) {
    throw HostError("out of memory for the frames in flight: " + std::to_string(count) +
                    " frames of " + std::to_string(layout.width) + "x" +
                    std::to_string(layout.height) + " take " + memoryText(count * slotBytes) +
                    "; " + lessResourceAdvice());
  }
}

// The seconds the stages of the frame loop spent on their own threads.
struct LoopTimes {
  double render = 0.0;
  double analysis = 0.0; // with the decoding that the record source did
  double output = 0.0;
};

// Draws every frame of `plan` with the module and hands the shown ones to the sink's writers;
// the records come from `source` on a thread of their own. Throws what a writer threw, or a
// Stopped on SIGINT or SIGTERM.
class FrameLoop {
public:
  FrameLoop(const LoadedModule &module, const RenderOptions &options, const DrawLayout &layout,
            OutputSink &sink)
      : module_(module), options_(options), layout_(layout), sink_(sink) {
    if (!layout_.inPlace) {
      buffer_.emplace(layout_.width, layout_.height, layout_.pitch, options_.background,
                      options_.keepPixels);
    }
    if (layout_.scaledHere && layout_.pixelBytes > 0) {
      scaler_.emplace(layout_.drawing, layout_.outputWidth, layout_.outputHeight,
                      options_.scaleFilter);
    }
  }

  // With `hashes`, each frame drawn is hashed there; `schedule` loads the profiles due before
  // each frame.
  LoopTimes run(RecordSource &source, const FramePlan &plan, records::SettingsSchedule &schedule,
                records::FrameHashWriter *hashes) {
    const int32_t writerCount = std::max(1, sink_.writers());
    std::vector<Slot> slots = makeSlots(layout_, writerCount);
    FrameQueue queue(slots);
    const std::vector<int64_t> &frames = plan.frames;
    const std::vector<int64_t> &shown = plan.shown;
    Progress progress(static_cast<int64_t>(frames.size()), options_.quiet);
    LoopTimes times;
    {
      // audio -> analysis, on its own thread, a few frames ahead
      RecordQueue records(source, frames);
      Workers writers(
          queue, Stage::Drawn, Stage::Free, [this](Slot &slot) { write(slot); }, writerCount);
      size_t nextShown = 0;
      for (size_t i = 0; i < frames.size(); ++i) {
        if (const int signal = stopSignal()) {
          throw Stopped(signal, stoppedMessage(signal, i, frames.size()));
        }
        const int64_t k = frames[i];
        // Frames before 0 are a section's history, never shown.
        const bool isShown =
            k >= 0 && (shown.empty() || (nextShown < shown.size() && shown[nextShown] == k));
        if (isShown && !shown.empty()) {
          ++nextShown;
        }
        const RecordQueue::Record &record = records.next();
        Slot *const slot = queue.take(Stage::Free);
        if (slot == nullptr) {
          break; // a writer failed; its error follows
        }
        // -> module, with the profiles due before this frame
        bool loaded = false;
        schedule.before(k, [this, &loaded](const std::string &profile) {
          module_.loadSettings(profile);
          loaded = true;
        });
        if (loaded) {
          rebuildColours(module_.descriptor(), layout_.width);
        }
        const auto start = Clock::now();
        const uint32_t *const drawn = draw(*slot, record, isShown);
        times.render += secondsSince(start);
        if (hashes != nullptr && isShown) {
          hashes->add(k, drawn, layout_.pitch);
        }
        // -> output
        slot->frame = k;
        slot->shown = isShown;
        queue.put(Stage::Drawn, slot);
        progress.update(static_cast<int64_t>(i) + 1);
      }
      writers.join();
      times.output = writers.busySeconds();
      times.analysis = records.busySeconds();
      progress.clear();
    }
    if (const std::exception_ptr failure = queue.failure()) {
      std::rethrow_exception(failure);
    }
    if (const int signal = stopSignal()) {
      throw Stopped(signal, stoppedMessage(signal, frames.size(), frames.size()));
    }
    return times;
  }

private:
  // One frame: the module draws it into the slot, or into the buffer that is copied into it.
  // Returns the words drawn.
  const uint32_t *draw(Slot &slot, const RecordQueue::Record &record, bool isShown) {
    const DrawLayout &l = layout_;
    if (l.inPlace) {
      fillWords(drawableWords(slot.words, l.height, l.pitch), l.background);
      module_.render(slot.words.data(), l.width, l.height, l.pitch, record.data());
      return slot.words.data();
    }
    module_.render(buffer_->startFrame(), l.width, l.height, l.pitch, record.data());
    if (isShown && l.pixelBytes > 0) {
      if (scaler_) {
        scaler_->scale(buffer_->words(), l.pitch, slot.bytes, l.withAlpha);
      } else {
        buffer_->copyOut(slot.bytes, l.withAlpha);
      }
    }
    return buffer_->words();
  }

  // On a writer's thread: a shown frame to the sink.
  void write(const Slot &slot) {
    if (!slot.shown || layout_.pixelBytes == 0) {
      return;
    }
    if (layout_.inPlace) {
      const auto *const bytes = reinterpret_cast<const uint8_t *>(slot.words.data());
      sink_.write(slot.frame, std::span(bytes, slot.words.size() * sizeof(uint32_t)));
    } else {
      sink_.write(slot.frame, slot.bytes);
    }
  }

  const LoadedModule &module_;
  const RenderOptions &options_;
  const DrawLayout &layout_;
  OutputSink &sink_;
  std::optional<FrameBuffer> buffer_;
  std::optional<FrameScaler> scaler_;
};

// The closing line, and with --stats where the time went.
void printSummary(const RenderOptions &options, const OutputSink &sink, const FramePlan &plan,
                  const RenderTimes &times) {
  const auto rendered = static_cast<int64_t>(plan.frames.size());
  const auto shownCount =
      plan.shown.empty()
          ? static_cast<int64_t>(std::count_if(plan.frames.begin(), plan.frames.end(),
                                               [](int64_t k) { return k >= 0; }))
          : static_cast<int64_t>(plan.shown.size());
  if (!options.quiet) {
    say(Progress::summary(shownCount, rendered, sink.name(), options.fps, times.wall,
                          sink.isPicture()) +
        "; " + drawingSizeText(drawingSizeOf(options), options.width, options.height));
  }
  if (options.stats) {
    say("time: decode " + secondsText(times.decode) + ", analysis " + secondsText(times.analysis) +
        ", render " + secondsText(times.render) + ", output " + secondsText(times.output) +
        " (each on its own thread, so they overlap); wall " + secondsText(times.wall));
  }
}

// Loads the module with the render's settings, and says when they ask for advice.
void prepareModule(const LoadedModule &module, const RenderOptions &options) {
  if (!options.profile.empty()) {
    warnAboutProfile(options.profile);
  }
  for (const records::SettingsChange &change : options.settingsAt) {
    warnIfProfileNotRead(change.profile);
  }
  applyModuleSettings(module, options.profile, splitSettings(options.settings));
  if (const auto advice = enhanceAdvice(enhanceIsOn(module), options.bands,
                                        "for Enhance's own view give --bands linear")) {
    say(*advice);
  }
}

} // namespace

std::vector<int64_t> renderedFrames(const std::vector<int64_t> &shown, int64_t frameCount,
                                    bool keepPixels, int64_t earliest) {
  std::vector<int64_t> frames;
  if (shown.empty()) {
    for (int64_t k = firstHistoryFrame(0, earliest, keepPixels); k < frameCount; ++k) {
      frames.push_back(k);
    }
    return frames;
  }
  int64_t next = earliest; // the first frame not yet rendered
  for (const int64_t target : shown) {
    for (int64_t k = std::max(next, firstHistoryFrame(target, earliest, keepPixels)); k <= target;
         ++k) {
      frames.push_back(k);
    }
    next = std::max(next, target + 1);
  }
  return frames;
}

namespace {

// The frames to draw for `sink` from `source`, checked against the replay's options.
FramePlan planFrames(OutputSink &sink, const RecordSource &source, const RenderOptions &options) {
  const int64_t frameCount = source.frameCount();
  FramePlan plan;
  plan.shown = sink.shownFrames(frameCount);
  plan.frames = renderedFrames(plan.shown, frameCount, options.keepPixels, source.firstFrame());
  checkReplayOptions(options, plan.shown, frameCount);
  return plan;
}

// The render itself, into `sink`, which the caller aborts if this throws.
RenderTimes renderInto(OutputSink &sink, const RenderOptions &options, const RenderInput &input,
                       const std::string &modulePath, std::optional<HashOutput> &hashOutput,
                       Clock::time_point started) {
  const LoadedModule module = LoadedModule::open(modulePath);
  prepareModule(module, options);

  RenderTimes times;
  const auto decodeStart = Clock::now();
  const std::unique_ptr<RecordSource> source = input.open();
  times.decode = secondsSince(decodeStart);
  const FramePlan plan = planFrames(sink, *source, options);
  records::SettingsSchedule schedule(options.settingsAt);

  const DrawLayout layout = chooseLayout(options, sink);
  std::optional<records::FrameHashWriter> hashes;
  if (hashOutput) {
    hashes.emplace(hashOutput->stream(), hashOutput->name(),
                   static_cast<uint32_t>(options.fps.numerator),
                   static_cast<uint32_t>(options.fps.denominator), layout.width, layout.height);
  }
  const LoopTimes loop = FrameLoop(module, options, layout, sink)
                             .run(*source, plan, schedule, hashes ? &*hashes : nullptr);

  const auto finishStart = Clock::now();
  sink.finish();
  if (hashOutput) {
    hashOutput->finish();
  }
  times.output = loop.output + secondsSince(finishStart);
  times.decode += source->decodeSeconds();
  times.analysis = loop.analysis - source->decodeSeconds();
  times.render = loop.render;
  times.wall = secondsSince(started);
  printSummary(options, sink, plan, times);
  return times;
}

} // namespace

RenderTimes renderAll(const RenderOptions &options, const RenderInput &input,
                      Clock::time_point started) {
  const std::string modulePath =
      options.modulePath.empty() ? defaultModulePath() : options.modulePath;
  const InputFiles inputs = inputFilesOf(options, input, modulePath);
  std::error_code error;
  const bool hadEarlier =
      !options.output.empty() && std::filesystem::is_regular_file(options.output, error);
  const std::unique_ptr<OutputSink> sink =
      makeOutputSink(options, SinkContext{&inputs, input.soundtrack});
  std::optional<HashOutput> hashOutput;
  try {
    if (!options.hashesPath.empty()) {
      hashOutput.emplace(options, inputs, *sink);
    }
    return renderInto(*sink, options, input, modulePath, hashOutput, started);
  } catch (const Stopped &stopped) {
    sink->abort();
    throw Stopped(stopped.signal(), stopped.what() + stoppedOutputNote(*sink, hadEarlier));
  } catch (...) {
    sink->abort();
    throw;
  }
}

} // namespace vq::host
