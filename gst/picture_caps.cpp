#include "gst/picture_caps.h"

#include <gst/video/video.h>

#include "playerkit/drawing_size.h"
#include "playerkit/value_ranges.h"

namespace vq::gst {
namespace {

// The picture the default stands for: a player's window at full HD, which the player's
// scaling fills from the module's frame.
constexpr int32_t kPlayerWidth = 1920;
constexpr int32_t kPlayerHeight = 1080;
constexpr int32_t kPreferredFps = 30;

#if G_BYTE_ORDER == G_LITTLE_ENDIAN
constexpr const char *kPreferredFormat = "BGRx";
#else
constexpr const char *kPreferredFormat = "xRGB";
#endif

// The sizes and rates the element draws: up to the kit's limit, a rate of at least one frame in
// a very long time.
GstCaps *drawableCaps() {
  return gst_caps_new_simple("video/x-raw", "width", GST_TYPE_INT_RANGE, 1, vq::host::kMaxDimension,
                             "height", GST_TYPE_INT_RANGE, 1, vq::host::kMaxDimension, "framerate",
                             GST_TYPE_FRACTION_RANGE, 1, G_MAXINT, G_MAXINT, 1, nullptr);
}

// Why nothing of `open` (caps whose formats the element draws) is drawable: the first structure
// names it.
std::string whyNotDrawable(GstCaps *open) {
  const GstStructure *structure = gst_caps_get_structure(open, 0);
  int width = 0;
  int height = 0;
  int fpsN = 0;
  int fpsD = 1;
  const bool fixedWidth = gst_structure_get_int(structure, "width", &width);
  const bool fixedHeight = gst_structure_get_int(structure, "height", &height);
  const std::string limit = std::to_string(vq::host::kMaxDimension);
  if ((fixedWidth && width > vq::host::kMaxDimension) ||
      (fixedHeight && height > vq::host::kMaxDimension)) {
    return "the picture downstream asks for (" + std::to_string(width) + "x" +
           std::to_string(height) + ") is larger than the element draws: at most " + limit + "x" +
           limit + " pixels";
  }
  if (gst_structure_get_fraction(structure, "framerate", &fpsN, &fpsD) && fpsN == 0) {
    return "the element needs a fixed frame rate, and downstream asks for framerate=0/1 "
           "(no fixed rate): set a rate such as framerate=30/1";
  }
  return "downstream allows no picture the element draws (1x1 to " + limit + "x" + limit +
         " pixels at a fixed frame rate)";
}

} // namespace

DefaultPicture defaultPicture() {
  const vq::host::DrawingSize size = vq::host::fillingDrawingSize(kPlayerWidth, kPlayerHeight);
  return {size.width, size.height, kPreferredFps};
}

GstCaps *choosePicture(GstCaps *peer, GstCaps *templ, std::string &why) {
  why.clear();
  GstCaps *open = gst_caps_intersect_full(peer, templ, GST_CAPS_INTERSECT_FIRST);
  if (gst_caps_is_empty(open)) {
    gst_caps_unref(open);
    return nullptr;
  }
  GstCaps *limits = drawableCaps();
  GstCaps *allowed = gst_caps_intersect_full(open, limits, GST_CAPS_INTERSECT_FIRST);
  gst_caps_unref(limits);
  if (gst_caps_is_empty(allowed)) {
    why = whyNotDrawable(open);
    gst_caps_unref(open);
    gst_caps_unref(allowed);
    return nullptr;
  }
  gst_caps_unref(open);

  // The first structure that holds the preferred format, else the peer's first.
  GstCaps *preferred =
      gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, kPreferredFormat, nullptr);
  GstCaps *inPreferred = gst_caps_intersect_full(allowed, preferred, GST_CAPS_INTERSECT_FIRST);
  gst_caps_unref(preferred);
  GstCaps *chosen =
      gst_caps_is_empty(inPreferred) ? gst_caps_ref(allowed) : gst_caps_ref(inPreferred);
  gst_caps_unref(inPreferred);
  gst_caps_unref(allowed);
  chosen = gst_caps_truncate(chosen);
  chosen = gst_caps_make_writable(chosen);
  GstStructure *structure = gst_caps_get_structure(chosen, 0);
  const DefaultPicture picture = defaultPicture();
  gst_structure_fixate_field_nearest_int(structure, "width", picture.width);
  gst_structure_fixate_field_nearest_int(structure, "height", picture.height);
  gst_structure_fixate_field_nearest_fraction(structure, "framerate", picture.fps, 1);
  if (gst_structure_has_field(structure, "pixel-aspect-ratio")) {
    gst_structure_fixate_field_nearest_fraction(structure, "pixel-aspect-ratio", 1, 1);
  }
  return gst_caps_fixate(chosen);
}

} // namespace vq::gst
