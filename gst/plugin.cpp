// The plugin file: registers the element `velquorandine` (velquorandine_element.h).
#include <gst/gst.h>

#include "gst/velquorandine_element.h"

namespace {

gboolean pluginInit(GstPlugin *plugin) { return vq_velquorandine_register(plugin); }

} // namespace

// GST_PLUGIN_DEFINE expands PACKAGE, so it must be defined before that line.
#define PACKAGE "velquorandine"

// The bare name becomes part of the exported descriptor symbol, which GStreamer derives from the
// library's file name.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, velquorandine,
                  "Velquorandine: the spectrum analyser module as a visualisation element",
                  pluginInit, VQ_VERSION, "MIT/X11", "Velquorandine",
                  "https://velquorandine.example")
