// The element `velquorandine`: audio in, the module's picture out.
//
// A GstAudioVisualizer: the base class negotiates the video size and rate with downstream, gets
// the frames' buffers and leaves out frames that would come too late (QoS). Which frames there
// are and what sound each one shows is the player kit's frame rule (playerkit/frame_stream.h):
// every frame to the end of the sound, at any frame rate, as `render` has them. The element takes
// the sound in itself and asks the base class for each frame as soon as its sound is in; the
// record goes to the module loaded as a player loads it (dlopen, QueryModule, the descriptor's
// callbacks), which draws into the frame.
//
// Pads: sink F32 interleaved mono or stereo at 44.1 kHz (the analysis rate; audioconvert and
// audioresample bring anything else there, as playbin's visualisation branch does); src RGBx or
// RGBA, the memory order of the module's words under its default settings (0xFFBBGGRR: R, G, B,
// then the opaque top byte), any size and rate downstream takes (320x200 at 25 fps when free).
// Undrawn pixels are black, or transparent under RGBA.
//
// Properties: the module's seven settings (element_settings.h), `profile`, `module` (the module's
// file, by default the installed one beside the plugin), `bands` (log or linear, as render's
// --bands) and the decibel window (`db-floor`, `db-ceiling`; by default it follows the recent
// loudness).
#pragma once

#include <gst/gst.h>
#include <gst/pbutils/gstaudiovisualizer.h>

G_BEGIN_DECLS

#define VQ_TYPE_VELQUORANDINE (vq_velquorandine_get_type())
G_DECLARE_FINAL_TYPE(VqVelquorandine, vq_velquorandine, VQ, VELQUORANDINE, GstAudioVisualizer)

// Registers the element with `plugin` (NULL for a static registration in a test program).
gboolean vq_velquorandine_register(GstPlugin *plugin);

G_END_DECLS
