// The video containers the host writes, chosen by the output's extension, and what goes in each:
//
//   .mp4 / .mkv   H.264 (libx264) in yuv420p, which every player shows, with AAC sound
//   .webm         VP9 (libvpx-vp9) with Opus sound; yuva420p, so alpha is kept, when the
//                 background is transparent
//   .mov          ProRes 4444 (prores_ks) with AAC sound; with its alpha channel when the
//                 background is transparent
//   .nut          the frames as they are, raw RGBA (width x height x 4 bytes each, alpha kept),
//                 with the sound as 32-bit float PCM: lossless, for checking frames by their hash
//
// H.264, VP9 and ProRes are Y'CbCr: BT.709, limited range, and the file says so.
#pragma once

#include <optional>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace vq::host {

enum class VideoFormat { Mp4, Mkv, Webm, Mov, Nut };

// The container an output name asks for, by its extension (case-insensitive); none if it is
// not a video name.
std::optional<VideoFormat> videoFormatOf(const std::string &path);

// Whether the format carries an alpha channel (and so keeps a transparent background).
bool keepsAlpha(VideoFormat format);

// Whether the format's pixel layout needs an even width and height (4:2:0 chroma).
bool needsEvenSize(VideoFormat format);

struct FormatChoice {
  const char *muxer; // libavformat's name
  const char *video; // libavcodec's encoder names
  const char *audio;
  const char *videoLabel; // for messages: "H.264", "VP9", ...
};
FormatChoice formatChoice(VideoFormat format);

// The encoder's pixel format, with alpha or without.
AVPixelFormat videoPixelFormat(VideoFormat format, bool alpha);

} // namespace vq::host
