/*
 * Turns an output name into a container, and a container into its muxer, encoders and pixel
 * layout. videoFormatOf() makes the choice from the extension, and the rest are stateless lookups
 * on the result. The lookups have to agree: a format with keepsAlpha() gets a layout with alpha
 * from videoPixelFormat(), and one with needsEvenSize() gets a 4:2:0 layout there.
 */
#include "host/output/video_format.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vq::host {

std::optional<VideoFormat> videoFormatOf(const std::string &path) {
  // Only the last suffix counts, dot included: "a.b.MP4" gives ".MP4". A bare "clip" or a file
  // named just ".mp4" has an empty extension and ends in nullopt.
  std::string extension = std::filesystem::path(path).extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes of a non-ASCII name can be.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct Name {
    const char *extension;
    VideoFormat format;
  };
  static constexpr Name kNames[] = {{".mp4", VideoFormat::Mp4},
                                    {".mkv", VideoFormat::Mkv},
                                    {".webm", VideoFormat::Webm},
                                    {".mov", VideoFormat::Mov},
                                    {".nut", VideoFormat::Nut}};
  for (const Name &name : kNames) {
    if (extension == name.extension) {
      return name.format;
    }
  }
  return std::nullopt;
}

bool keepsAlpha(VideoFormat format) {
  return format == VideoFormat::Webm || format == VideoFormat::Mov || format == VideoFormat::Nut;
}

bool needsEvenSize(VideoFormat format) {
  return format != VideoFormat::Mov && format != VideoFormat::Nut;
}

FormatChoice formatChoice(VideoFormat format) {
  switch (format) {
  case VideoFormat::Mp4:
    return {"mp4", "libx264", "aac", "H.264"};
  case VideoFormat::Mkv:
    return {"matroska", "libx264", "aac", "H.264"};
  case VideoFormat::Webm:
    return {"webm", "libvpx-vp9", "libopus", "VP9"};
  case VideoFormat::Mov:
    return {"mov", "prores_ks", "aac", "ProRes 4444"};
  case VideoFormat::Nut:
    break;
  }
  return {"nut", "rawvideo", "pcm_f32le", "raw RGBA"};
}

AVPixelFormat videoPixelFormat(VideoFormat format, bool alpha) {
  switch (format) {
  case VideoFormat::Mp4:
  case VideoFormat::Mkv:
    // `alpha` has no effect here, in line with keepsAlpha() being false for both.
    return AV_PIX_FMT_YUV420P;
  case VideoFormat::Webm:
    return alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
  case VideoFormat::Mov:
    return alpha ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV444P10LE;
  case VideoFormat::Nut:
    break;
  }
  return AV_PIX_FMT_RGBA;
}

} // namespace vq::host
