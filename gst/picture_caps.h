// The picture the element offers downstream: which of the caps a peer allows it takes, and which
// it refuses, with a message that says why.
//
// GstAudioVisualizer takes the first format the peer lists and fixates the rest near 320x200 at
// 25 fps, a small, slow picture that players scale up blocky. The element answers the base
// class's caps query of its peer itself instead (a probe on the source pad, see
// velquorandine_element.cpp), with one fixed choice made here:
//   - the format: the module's other channel order (BGRx in a little-endian word) where allowed,
//     the one goom, the scopes and the players' sinks take, so a player switching between
//     visualisations keeps one format;
//   - the size: where the peer leaves it open, the frame that the host's drawing-size rule gives
//     for a 1920x1080 picture, which the module fills with its bars and which a player's scaling
//     enlarges to its window (nearest to it where the peer allows a range);
//   - the frame rate: 30 fps where allowed, else the nearest the peer allows;
// and refuses, before the base class allocates anything for them, pictures wider or taller than
// the host's limit and frame rates that are not fixed (0/1, a stream of still pictures).
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <string>

namespace vq::gst {

// The picture where the peer leaves the size to the element, and the frame rate it prefers.
struct DefaultPicture {
  int32_t width;
  int32_t height;
  int32_t fps;
};
DefaultPicture defaultPicture();

// The element's choice among `peer` (what the peer's caps query answered) within `templ` (the
// source pad's template): fixed caps, or null with `why` set when the peer allows nothing that
// the element can draw (`why` stays empty when the formats alone do not meet, which GStreamer
// reports itself).
GstCaps *choosePicture(GstCaps *peer, GstCaps *templ, std::string &why);

} // namespace vq::gst
