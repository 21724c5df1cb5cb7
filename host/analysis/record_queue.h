// The analysis stage on a thread of its own: it asks the record source for the records of a
// render's frames, in their order, a few frames ahead of the module, which takes them from here.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "host/analysis/record_source.h"

namespace vq::host {

class RecordQueue {
public:
  using Record = std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE>;

  // Starts analysing `frames` (increasing) from `source`, at most kAhead records ahead.
  RecordQueue(RecordSource &source, const std::vector<int64_t> &frames);
  // Stops the analysis thread (after the record it is working on) and waits for it.
  ~RecordQueue();
  RecordQueue(const RecordQueue &) = delete;
  RecordQueue &operator=(const RecordQueue &) = delete;

  // The record of the next frame, valid until the next call. Rethrows what the source threw.
  const Record &next();

  // Seconds the analysis thread spent in the source.
  double busySeconds() const;

private:
  static constexpr size_t kAhead = 8;

  void analyse();

  RecordSource &source_;
  const std::vector<int64_t> &frames_;
  std::array<Record, kAhead> ring_{};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  size_t produced_ = 0; // records made so far
  size_t consumed_ = 0; // records taken so far (the last one still in use)
  bool stopping_ = false;
  std::exception_ptr failure_;
  double busy_ = 0.0;
  std::thread thread_;
};

} // namespace vq::host
