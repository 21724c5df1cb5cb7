// The host's one way to change samples' channels, format and rate: libswresample, set up here for
// every use (the decoder's downmix, the analysis's resampling), with its soxr engine at 20-bit
// precision (libsoxr's high-quality recipe, linear phase).
#pragma once

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <string>

namespace vq::host {

struct StereoConversion {
  AVChannelLayout inputLayout; // a layout without a known order gets the default for its count
  int inputFormat;             // an AVSampleFormat
  int inputRate;
  int outputRate;
};

// Makes (into `context`, freeing what it held) a conversion to planar float stereo at
// `outputRate`. Returns an empty string, or why it cannot be made.
std::string makeStereoConverter(SwrContext *&context, const StereoConversion &conversion);

} // namespace vq::host
