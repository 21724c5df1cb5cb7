/*
 * Reads the playing song's rate, starting from 0 so that idle or unusable answers fall back to
 * 44100.
 */
#include "audacious/plugin_info.h"

#include <libaudcore/drct.h>

namespace vq::audacious {

int32_t playingRate() {
  constexpr int32_t kFallbackRate = 44100;
  int bitrate = 0;
  int rate = 0;
  int channels = 0;
  if (aud_drct_get_playing()) {
    aud_drct_get_info(bitrate, rate, channels);
  }
  return rate > 0 ? rate : kFallbackRate;
}

} // namespace vq::audacious
