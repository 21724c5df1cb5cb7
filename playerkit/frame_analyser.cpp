/*
 * Cuts a stream of resampled sound into overlapping blocks and gathers their spectra into one
 * record per frame. For each frame, record works out the block centres, lets go of samples before
 * the first block, reads up to the last block's end, then copies and adds each block before
 * writing the result. left_ and right_ grow and shrink together, and buffered_ is the position in
 * the sound of their first element. Because old samples are dropped, frames can only be asked for
 * in increasing order.
 */
#include "playerkit/frame_analyser.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "playerkit/host_error.h"

namespace vq::host {
int64_t frameStart(int64_t frame, FrameRate fps) {
  // round(frame * rate * denominator / numerator), halves up, in integers: the floor of
  // (2 * scaled + numerator) / (2 * numerator), for frames below 0 as well.
  const auto scaled = static_cast<__int128>(frame) * kAnalysisRate * fps.denominator;
  const __int128 dividend = 2 * scaled + fps.numerator;
  const __int128 divisor = 2 * static_cast<__int128>(fps.numerator);
  __int128 quotient = dividend / divisor;
  // Integer division truncates towards zero, so a negative inexact quotient is one too high. Frame
  // -1 at 30 fps gives -88170 / 60, truncated to -1469 and corrected to -1470.
  if (dividend % divisor != 0 && dividend < 0) {
    --quotient;
  }
  return static_cast<int64_t>(quotient);
}

int64_t framesOf(int64_t samples, int32_t sampleRate, FrameRate fps) {
  // Also keeps the divisor below from being zero.
  if (samples <= 0 || sampleRate <= 0 || fps.numerator <= 0 || fps.denominator <= 0) {
    return 0;
  }
  // ceil(samples * numerator / (rate * denominator)), exact in 128 bits.
  const auto divisor = static_cast<__int128>(sampleRate) * fps.denominator;
  return static_cast<int64_t>((static_cast<__int128>(samples) * fps.numerator + divisor - 1) /
                              divisor);
}

int64_t lookaheadSamples(Bands bands) {
  return (bands == Bands::Log ? kLongWindowSize : kWindowSize) / 2;
}

std::vector<int64_t> blockCentres(int64_t frame, FrameRate fps, int32_t hop) {
  const int64_t start = frameStart(frame, fps);
  const int64_t length = frameStart(frame + 1, fps) - start;
  // Rounding up keeps the step within the hop: 1470 samples at a hop of 256 make 6 blocks, 245
  // apart.
  const int64_t blocks = std::max<int64_t>(1, (length + hop - 1) / hop);
  std::vector<int64_t> centres;
  for (int64_t j = 0; j < blocks; ++j) {
    // Multiplying before dividing keeps rounding errors from adding up across the blocks.
    centres.push_back(start + j * length / blocks);
  }
  return centres;
}

FrameAnalyser::FrameAnalyser(SampleSource &source, const AnalysisSettings &settings,
                             int64_t firstSample)
    : source_(source, kAnalysisRate), settings_(settings),
      offsetSamples_(settings.startSample +
                     std::llround(settings.offsetMs * kAnalysisRate / 1000.0)),
      spectrum_(settings.bands, settings.scale), buffered_(firstSample) {}

FrameAnalyser::~FrameAnalyser() = default;

void FrameAnalyser::fillTo(int64_t first, int64_t end) {
  while (!ended_ && buffered_ + static_cast<int64_t>(left_.size()) < end) {
    // The source decides how much each read gives, so the buffer may run past end; the surplus
    // stays for later frames.
    if (!source_.read(readLeft_, readRight_)) {
      ended_ = true;
      break;
    }
    left_.insert(left_.end(), readLeft_.begin(), readLeft_.end());
    right_.insert(right_.end(), readRight_.begin(), readRight_.end());
    // Frames skipped over (a single picture, a sheet) leave nothing behind.
    dropBefore(first);
  }
}

void FrameAnalyser::dropBefore(int64_t first) {
  // When first lies beyond the buffer, only what is held can go; buffered_ then lands on the next
  // sample to be read, and fillTo drops again after each read.
  const int64_t drop = std::min(first - buffered_, static_cast<int64_t>(left_.size()));
  if (drop <= 0) {
    return;
  }
  left_.erase(left_.begin(), left_.begin() + drop);
  right_.erase(right_.begin(), right_.begin() + drop);
  buffered_ += drop;
}

void FrameAnalyser::copyBlock(int64_t centre, int32_t length) {
  // From here positions are relative to the buffer; those outside it, before the sound or after
  // its end, become silence.
  const int64_t first = centre - length / 2 - buffered_;
  const auto count = static_cast<int64_t>(left_.size());
  leftBlock_.resize(static_cast<size_t>(length));
  rightBlock_.resize(static_cast<size_t>(length));
  for (int64_t n = 0; n < length; ++n) {
    const int64_t at = first + n;
    const bool inside = at >= 0 && at < count;
    leftBlock_[static_cast<size_t>(n)] = inside ? left_[static_cast<size_t>(at)] : 0.0f;
    rightBlock_[static_cast<size_t>(n)] = inside ? right_[static_cast<size_t>(at)] : 0.0f;
  }
}

int64_t FrameAnalyser::readsUpTo(int64_t frame) const {
  return blockCentres(frame, settings_.fps, kHop).back() + offsetSamples_ +
         spectrum_.blockSize() / 2;
}

void FrameAnalyser::record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) {
  // lastFrame_ starts at the lowest int64_t, so a first frame below 0 passes.
  if (frame <= lastFrame_) {
    throw HostError("internal error: frame " + std::to_string(frame) + " asked for after frame " +
                    std::to_string(lastFrame_));
  }
  // Set before any reading, so a frame whose read throws cannot be asked for again.
  lastFrame_ = frame;
  const auto shifted = [this](std::vector<int64_t> centres) {
    for (int64_t &centre : centres) {
      centre += offsetSamples_;
    }
    return centres;
  };
  const bool log = settings_.bands == Bands::Log;
  const std::vector<int64_t> centres = shifted(blockCentres(frame, settings_.fps, kHop));
  const std::vector<int64_t> longCentres =
      log ? shifted(blockCentres(frame, settings_.fps, kLongHop)) : std::vector<int64_t>{};
  const int64_t reach = spectrum_.blockSize() / 2;
  // Needed besides the drop in fillTo, which happens only after a read: a frame already fully
  // buffered would otherwise release nothing.
  dropBefore(centres.front() - reach);
  fillTo(centres.front() - reach, readsUpTo(frame));

  spectrum_.clear();
  for (const int64_t centre : centres) {
    copyBlock(centre, kWindowSize);
    spectrum_.addShort(leftBlock_, rightBlock_);
  }
  // Empty for the linear bands, which then use short blocks alone.
  for (const int64_t centre : longCentres) {
    copyBlock(centre, kLongWindowSize);
    spectrum_.addLong(leftBlock_, rightBlock_);
  }
  spectrum_.write(out);
}

} // namespace vq::host
