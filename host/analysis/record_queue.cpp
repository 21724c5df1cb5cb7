/*
 * A producer thread fills a ring of kAhead slots with analysis records, and next() lends them out
 * in order. One mutex guards the counters, the stop flag, the failure and the busy time; the slots
 * are written outside it and kept apart by the counters alone. Both sides wait on one condition
 * variable, each testing its own condition.
 */
#include "host/analysis/record_queue.h"

#include <chrono>

#include "host/common/threads.h"

namespace vq::host {

// thread_ is the last member, so the ring, mutex and counters exist before analyse() can touch
// them.
RecordQueue::RecordQueue(RecordSource &source, const std::vector<int64_t> &frames)
    : source_(source), frames_(frames),
      thread_(startThread("for the analysis", [this] { analyse(); })) {}

RecordQueue::~RecordQueue() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void RecordQueue::analyse() {
  using Clock = std::chrono::steady_clock;
  for (size_t i = 0; i < frames_.size(); ++i) {
    {
      // Room for one more: the slot of record i - kAhead has been taken and given up.
      std::unique_lock lock(mutex_);
      // Records 0 to 6 are made before the first next(). Once consumed_ is 1, record 0 is on loan,
      // so i may reach 7 but not 8, which would overwrite slot 0.
      changed_.wait(lock, [&] { return stopping_ || i < consumed_ + kAhead - 1; });
      if (stopping_) {
        return;
      }
    }
    const auto start = Clock::now();
    try {
      source_.record(frames_[i], ring_[i % kAhead]);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      changed_.notify_all();
      return;
    }
    const std::lock_guard lock(mutex_);
    busy_ += std::chrono::duration<double>(Clock::now() - start).count();
    produced_ = i + 1;
    changed_.notify_all();
  }
}

const RecordQueue::Record &RecordQueue::next() {
  std::unique_lock lock(mutex_);
  ++consumed_; // the previous record is no longer in use
  changed_.notify_all();
  changed_.wait(lock, [&] { return failure_ || produced_ >= consumed_; });
  // Records finished before a failure are still handed out; the exception surfaces only when the
  // wanted one was not made.
  if (produced_ < consumed_) {
    std::rethrow_exception(failure_);
  }
  return ring_[(consumed_ - 1) % kAhead];
}

double RecordQueue::busySeconds() const {
  const std::lock_guard lock(mutex_);
  return busy_;
}

} // namespace vq::host
