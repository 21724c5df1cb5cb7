/*
 * Sets up a libswresample context in the order the library needs: allocation with layouts, formats
 * and rates, then the resampler options, then swr_init. The caller's old context is freed first.
 * Each failure therefore leaves the pointer null and returns its reason as text.
 */
#include "playerkit/converter.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace vq::host {
namespace {

// The soxr engine's quality in bits (its "high quality" recipe).
constexpr int kPrecisionBits = 20;

} // namespace

std::string makeStereoConverter(SwrContext *&context, const StereoConversion &conversion) {
  swr_free(&context);
  AVChannelLayout input{};
  if (conversion.inputLayout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&input, conversion.inputLayout.nb_channels);
  } else if (av_channel_layout_copy(&input, &conversion.inputLayout) < 0) {
    return "out of memory";
  }
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  const int made = swr_alloc_set_opts2(&context, &stereo, AV_SAMPLE_FMT_FLTP, conversion.outputRate,
                                       &input, static_cast<AVSampleFormat>(conversion.inputFormat),
                                       conversion.inputRate, 0, nullptr);
  // The context has its own copy of the layout by now, so this one is released before any return
  // below.
  av_channel_layout_uninit(&input);
  // A failed allocation ends the test here, before an option is set on a null context.
  if (made < 0 || av_opt_set(context, "resampler", "soxr", 0) < 0 ||
      av_opt_set_int(context, "precision", kPrecisionBits, 0) < 0) {
    swr_free(&context);
    return "libswresample cannot be set up";
  }
  if (swr_init(context) < 0) {
    swr_free(&context);
    return "libswresample refuses it (is it built without its soxr engine?)";
  }
  return {};
}

} // namespace vq::host
