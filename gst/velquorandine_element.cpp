#include "gst/velquorandine_element.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "gst/element_settings.h"
#include "gst/module_claim.h"
#include "gst/picture_caps.h"
#include "playerkit/colour_rebuild.h"
#include "playerkit/file_stamp.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/frame_stream.h"
#include "playerkit/host_error.h"
#include "playerkit/level_window.h"
#include "playerkit/module_loader.h"
#include "playerkit/module_settings.h"
#include "playerkit/shown_text.h"
#include "playerkit/user_profile.h"
#include "playerkit/value_ranges.h"
#include "safefile/file_kind.h"
#include "settings/profile.h"
#include "settings/profile_report.h"

namespace {

using vq::gst::ElementSettings;

GST_DEBUG_CATEGORY_STATIC(vq_velquorandine_debug);
#define GST_CAT_DEFAULT vq_velquorandine_debug

// The property ids: the seven settings first, in the settings table's order.
enum : guint {
  kPropZero,
  kPropFirstSetting,
  kPropProfile = kPropFirstSetting + vq::kSettingsCount,
  kPropModule,
  kPropBands,
  kPropFollowLoudness,
  kPropDbFloor,
  kPropDbCeiling,
};

// How the element's messages name the decibel window's ends: its properties.
constexpr std::string_view kLevelPropertyNames = "db-floor/db-ceiling";

// Where the installed plugin finds the installed module, set when the plugin is loaded.
std::string defaultModulePath;

// Everything the element keeps beside the GObject: properties, the module and the analysis.
struct ElementState {
  // Guards the properties against the streaming thread, which reads them before each frame.
  std::mutex lock;
  ElementSettings settings;
  std::string profile;
  std::string modulePath = defaultModulePath;
  vq::host::Bands bands = vq::host::Bands::Log;
  bool followLoudness = true;
  // The decibel window's ends set on the element (level_window.h); with follow-loudness off,
  // the ends not set take the fixed window's defaults.
  vq::host::Levels levels;
  bool settingsChanged = true;
  // Without a profile property, the user's profile (user_profile.h), found when the element
  // starts; the stamp of the profile's file when the module last loaded it.
  std::string userProfile;
  vq::host::FileStamp profileStamp;
  bool profileLoaded = false;
  // What the last settings applied will have the module change, for the bus; empty if nothing.
  std::string warning;
  // The negotiated format holds red and blue the other way round from the module's own order,
  // so the module draws with its Inverted setting turned over (what it shows stays the same).
  bool otherOrder = false;

  // While started (READY and above): the module, which this element holds the claim on, and
  // the bands it started with.
  std::optional<vq::host::LoadedModule> module;
  vq::host::Bands startedBands = vq::host::Bands::Log;
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
  // The negotiated frame rate (0/0 before) and the bytes of one sample of every channel.
  int fpsNumerator = 0;
  int fpsDenominator = 0;
  int bytesPerSample = 0;
  // The frame rate changed since the stream began: the next sound starts a new one.
  bool newFrameRate = false;

  // The frames of the sound since the last start afresh (a flush, a new segment or stream, a
  // discontinuity, a new frame rate), frame 0 at `origin`; none before the first sound.
  std::unique_ptr<vq::host::FrameStream> stream;
  GstClockTime origin = 0;
  // The frame that the base class is being asked to draw (-1: none), its time and length, and
  // whether it drew it (it leaves out frames that would come too late: QoS).
  int64_t drawing = -1;
  GstClockTime drawingPts = 0;
  GstClockTime drawingDuration = 0;
  bool drawn = false;

  // The base class's own pad functions, which the element's wrap (see chain()).
  GstPadChainFunction baseChain = nullptr;
  GstPadEventFunction baseSinkEvent = nullptr;
  GstPadQueryFunction baseSrcQuery = nullptr;
};

} // namespace

struct _VqVelquorandine {
  GstAudioVisualizer parent;
  ElementState *state;
};

// GLib's type macro casts the C way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
G_DEFINE_TYPE(VqVelquorandine, vq_velquorandine, GST_TYPE_AUDIO_VISUALIZER)
#pragma GCC diagnostic pop

namespace {

// The audio the analysis takes and the pixels the module writes (see the header). The module
// packs 0xFF, blue, green, red from the top byte down in its own channel order and 0xFF, red,
// green, blue in the other (its Inverted setting). The second is what goom, the scopes and the
// players' sinks take (BGRx in a little-endian word), so it comes first: a player that switches
// between visualisations then keeps one format, and its sink never meets a frame of the old
// format described by the new caps.
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
#define VQ_SINK_CAPS                                                                               \
  "audio/x-raw, format = (string) F32LE, rate = (int) 44100, channels = (int) [ 1, 2 ], "          \
  "layout = (string) interleaved"
#define VQ_SRC_CAPS GST_VIDEO_CAPS_MAKE("{ BGRx, BGRA, RGBx, RGBA }")
// Whether a negotiated format holds the words in the module's own order, red in the lowest byte.
bool moduleOrder(GstVideoFormat format) {
  return format == GST_VIDEO_FORMAT_RGBx || format == GST_VIDEO_FORMAT_RGBA;
}
#else
#define VQ_SINK_CAPS                                                                               \
  "audio/x-raw, format = (string) F32BE, rate = (int) 44100, channels = (int) [ 1, 2 ], "          \
  "layout = (string) interleaved"
#define VQ_SRC_CAPS GST_VIDEO_CAPS_MAKE("{ xRGB, ARGB, xBGR, ABGR }")
bool moduleOrder(GstVideoFormat format) {
  return format == GST_VIDEO_FORMAT_xBGR || format == GST_VIDEO_FORMAT_ABGR;
}
#endif

static_assert(vq::host::kAnalysisRate == 44100, "the sink caps name the analysis rate");

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(VQ_SINK_CAPS));
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(VQ_SRC_CAPS));

GType bandsType() {
  static GType type = 0;
  static const GEnumValue values[] = {{static_cast<gint>(vq::host::Bands::Log),
                                       "256 bands of equal width on a log scale, "
                                       "20 Hz to 20 kHz",
                                       "log"},
                                      {static_cast<gint>(vq::host::Bands::Linear),
                                       "FFT bins of 86 Hz each, 0 Hz to 22 kHz", "linear"},
                                      {0, nullptr, nullptr}};
  if (type == 0) {
    type = g_enum_register_static("VqVelquorandineBands", values);
  }
  return type;
}

ElementState &stateOf(gpointer object) { return *VQ_VELQUORANDINE(object)->state; }

void setProperty(GObject *object, guint id, const GValue *value, GParamSpec *param) {
  ElementState &state = stateOf(object);
  const std::lock_guard<std::mutex> lock(state.lock);
  if (id >= kPropFirstSetting && id < kPropProfile) {
    state.settings.set(static_cast<int>(id - kPropFirstSetting), value);
    state.settingsChanged = true;
    return;
  }
  switch (id) {
  case kPropProfile: {
    const gchar *text = g_value_get_string(value);
    state.profile = text != nullptr ? text : "";
    state.settingsChanged = true;
    break;
  }
  case kPropModule: {
    // Read when the element starts; a new path takes effect at the next start.
    const gchar *text = g_value_get_string(value);
    state.modulePath = text != nullptr ? text : "";
    break;
  }
  case kPropBands:
    // Read when the element starts, like the module's path.
    state.bands = static_cast<vq::host::Bands>(g_value_get_enum(value));
    break;
  case kPropFollowLoudness:
    state.followLoudness = g_value_get_boolean(value) == TRUE;
    break;
  case kPropDbFloor:
    state.levels.floorDb = g_value_get_double(value);
    break;
  case kPropDbCeiling:
    state.levels.ceilingDb = g_value_get_double(value);
    break;
  default:
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
}

void getProperty(GObject *object, guint id, GValue *value, GParamSpec *param) {
  ElementState &state = stateOf(object);
  const std::lock_guard<std::mutex> lock(state.lock);
  if (id >= kPropFirstSetting && id < kPropProfile) {
    state.settings.get(static_cast<int>(id - kPropFirstSetting), value);
    return;
  }
  switch (id) {
  case kPropProfile:
    g_value_set_string(value, state.profile.c_str());
    break;
  case kPropModule:
    g_value_set_string(value, state.modulePath.c_str());
    break;
  case kPropBands:
    g_value_set_enum(value, static_cast<gint>(state.bands));
    break;
  case kPropFollowLoudness:
    g_value_set_boolean(value, state.followLoudness ? TRUE : FALSE);
    break;
  case kPropDbFloor:
    g_value_set_double(value, state.levels.floorDb.value_or(vq::host::DbScale{}.floorDb));
    break;
  case kPropDbCeiling:
    g_value_set_double(value, state.levels.ceilingDb.value_or(vq::host::DbScale{}.ceilingDb));
    break;
  default:
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
}

// Has the module load the element's settings if they changed since it last did (see
// element_settings.h): the properties, or the profile's file on disk (checked before each frame,
// so an edit shows within a frame or two), and show their colours from the next frame on, which
// is `width` wide (0 before the first: the peak markers start afresh). Call with the state's lock
// held.
void applySettings(ElementState &state, int32_t width) {
  const bool given = !state.profile.empty();
  const std::string &path = given ? state.profile : state.userProfile;
  const vq::host::FileStamp stamp = vq::host::stampOf(path);
  if (!state.settingsChanged && stamp == state.profileStamp) {
    return;
  }
  if (given && !stamp.exists && state.profileLoaded) {
    // Gone while the element runs, as when an editor removes the file before writing it anew:
    // the settings stay until it is back.
    return;
  }
  const std::vector<std::string> problems = state.settings.problems();
  if (!problems.empty()) {
    throw vq::host::UsageError(problems.front());
  }
  if (given) {
    if (const std::string reason = vq::safefile::notARegularFile(path); !reason.empty()) {
      throw vq::host::UsageError("the profile '" + path + "' cannot be read: " + reason);
    }
  }
  // The stamp first: a change made while the module reads shows as one more change.
  state.profileStamp = stamp;
  const bool readable = stamp.exists;
  std::string notRead;
  if (readable) {
    // A profile too large to be a settings file, or another user's link in a shared folder, is
    // not read: the module then holds its defaults, which the player is told.
    notRead = vq::host::loadProfileInto(*state.module, path);
  } else {
    // No user's profile (or no regular file there, which the module must not open).
    vq::host::loadDefaultSettings(*state.module);
  }
  state.profileLoaded = true;
  // What the module holds once the properties are on top, by the module's own loading rules.
  Settings loaded;
  vq::loadProfile(loaded, readable ? path.c_str() : nullptr);
  const Settings settings = state.settings.over(loaded);
  state.warning = ElementSettings::hueWarning(settings);
  if (!notRead.empty()) {
    state.warning = "the profile '" + path + "': " + notRead +
                    (state.warning.empty() ? "" : "; " + state.warning);
  }
  vq::host::SettingValues overrides = state.settings.overrides();
  if (state.otherOrder) {
    overrides.emplace_back("Inverted", settings.Inverted != 0 ? "0" : "1");
  }
  vq::host::applyModuleSettings(*state.module, "", overrides);
  vq::host::rebuildColours(state.module->descriptor(), width);
  state.settingsChanged = false;
}

// What the settings just applied have the module change, as a warning on the bus. It quotes
// the profile's path, which comes from the player or the environment: shown escaped, as a
// player or gst-launch-1.0 may print it to a terminal.
void postWarning(VqVelquorandine *self, ElementState &state) {
  if (!state.warning.empty()) {
    GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS,
                        ("%s", vq::host::shownText(state.warning).c_str()), (nullptr));
    state.warning.clear();
  }
}

// The decibel window's ends: those set, and with follow-loudness off the fixed window's defaults
// for those not set.
vq::host::Levels levelsOf(const ElementState &state) {
  vq::host::Levels levels = state.levels;
  if (!state.followLoudness) {
    const vq::host::DbScale fixed;
    levels.floorDb = levels.floorDb.value_or(fixed.floorDb);
    levels.ceilingDb = levels.ceilingDb.value_or(fixed.ceilingDb);
  }
  return levels;
}

// NULL -> READY: the claim on the module, the module and its settings.
bool start(VqVelquorandine *self) {
  ElementState &state = *self->state;
  if (!vq::gst::claimModule(self)) {
    GST_ELEMENT_ERROR(self, RESOURCE, BUSY,
                      ("another velquorandine element in this process is already running"),
                      ("the module keeps its settings, palette and peaks in static storage, so "
                       "one element at a time may draw with it; stop the other one first"));
    return false;
  }
  const std::lock_guard<std::mutex> lock(state.lock);
  try {
    if (state.modulePath.empty()) {
      throw std::runtime_error("no module: set the module property to libvelquorandine.so");
    }
    if (const vq::host::Levels levels = levelsOf(state); levels.byHand()) {
      vq::host::requireFloorBelowCeiling(*levels.floorDb, *levels.ceilingDb, false,
                                         kLevelPropertyNames);
    }
    // dlopen would wait on a FIFO for ever, and read a device or a folder to no end.
    if (const std::string reason = vq::safefile::notARegularFile(state.modulePath);
        !reason.empty()) {
      throw std::runtime_error("the module '" + state.modulePath + "' cannot be loaded: " + reason);
    }
    state.module = vq::host::LoadedModule::open(state.modulePath);
    state.userProfile = vq::host::userProfilePath();
    state.profileLoaded = false;
    state.settingsChanged = true;
    applySettings(state, 0);
    postWarning(self, state);
  } catch (const std::exception &error) {
    state.module.reset();
    vq::gst::releaseModule(self);
    GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("cannot start the module"),
                      ("%s", vq::host::shownText(error.what()).c_str()));
    return false;
  }
  state.startedBands = state.bands;
  return true;
}

// READY -> NULL. The library itself stays loaded (module_loader.h says why).
void stop(VqVelquorandine *self) {
  ElementState &state = *self->state;
  {
    const std::lock_guard<std::mutex> lock(state.lock);
    state.stream.reset();
    state.module.reset();
  }
  vq::gst::releaseModule(self);
}

GstStateChangeReturn changeState(GstElement *element, GstStateChange transition) {
  auto *self = VQ_VELQUORANDINE(element);
  if (transition == GST_STATE_CHANGE_NULL_TO_READY && !start(self)) {
    return GST_STATE_CHANGE_FAILURE;
  }
  const GstStateChangeReturn result =
      GST_ELEMENT_CLASS(vq_velquorandine_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    const std::lock_guard<std::mutex> lock(self->state->lock);
    self->state->stream.reset();
  }
  if (transition == GST_STATE_CHANGE_READY_TO_NULL ||
      (transition == GST_STATE_CHANGE_NULL_TO_READY && result == GST_STATE_CHANGE_FAILURE)) {
    stop(self);
  }
  return result;
}

// Draws the frame that chain() asked the base class for: the next frame of the stream, by the
// kit's frame rule, at its own time on the frame grid. The sound the base class hands over is
// only the one silent sample that asked for the frame.
gboolean render(GstAudioVisualizer *scope, GstBuffer * /*audio*/, GstVideoFrame *video) {
  auto *self = VQ_VELQUORANDINE(scope);
  ElementState &state = *self->state;
  const std::lock_guard<std::mutex> lock(state.lock);
  if (!state.module || !state.stream || state.drawing != state.stream->next()) {
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("cannot draw the frame"),
                      ("the base class asked for a frame that the sound did not make"));
    return FALSE;
  }
  const int32_t width = GST_VIDEO_FRAME_WIDTH(video);
  const int32_t height = GST_VIDEO_FRAME_HEIGHT(video);
  const int32_t pitch = GST_VIDEO_FRAME_PLANE_STRIDE(video, 0) / 4;
  auto *const pixels = static_cast<uint32_t *>(GST_VIDEO_FRAME_PLANE_DATA(video, 0));
  GST_BUFFER_PTS(video->buffer) = state.drawingPts;
  GST_BUFFER_DURATION(video->buffer) = state.drawingDuration;
  try {
    applySettings(state, width);
    postWarning(self, state);
    state.stream->record(height, state.record);
    if (const std::string warning = state.stream->takeWarning(); !warning.empty()) {
      GST_ELEMENT_WARNING(self, STREAM, FAILED, ("the decibel window stays where it was"),
                          ("%s", warning.c_str()));
    }
    state.module->render(pixels, width, height, pitch, state.record.data());
  } catch (const std::exception &error) {
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("cannot draw the frame"), ("%s", error.what()));
    return FALSE;
  }
  state.drawn = true;
  return TRUE;
}

// A new video format. Each frame is drawn when the base class is handed one sample (see
// chain()); a new frame rate starts the frames afresh on its own grid.
gboolean setup(GstAudioVisualizer *scope) {
  ElementState &state = stateOf(scope);
  const int rate = GST_AUDIO_INFO_RATE(&scope->ainfo);
  const int fpsN = GST_VIDEO_INFO_FPS_N(&scope->vinfo);
  const int fpsD = GST_VIDEO_INFO_FPS_D(&scope->vinfo);
  if (rate <= 0 || fpsN <= 0 || fpsD <= 0) {
    GST_ELEMENT_ERROR(scope, CORE, NEGOTIATION,
                      ("the element needs a fixed frame rate, not %d/%d", fpsN, fpsD), (nullptr));
    return FALSE;
  }
  const std::lock_guard<std::mutex> lock(state.lock);
  const bool otherOrder = !moduleOrder(GST_VIDEO_INFO_FORMAT(&scope->vinfo));
  if (otherOrder != state.otherOrder) {
    state.otherOrder = otherOrder;
    state.settingsChanged = true;
  }
  if (fpsN != state.fpsNumerator || fpsD != state.fpsDenominator) {
    // Called while a frame of the old rate is being drawn too (a reconfigure): that frame is
    // drawn, then the frames start afresh.
    state.fpsNumerator = fpsN;
    state.fpsDenominator = fpsD;
    state.newFrameRate = true;
  }
  state.bytesPerSample = GST_AUDIO_INFO_BPF(&scope->ainfo);
  scope->req_spf = 1;
  return TRUE;
}

// Frame `frame`'s time from the stream's frame 0.
GstClockTime frameTime(const ElementState &state, int64_t frame) {
  return state.origin +
         gst_util_uint64_scale(static_cast<guint64>(frame),
                               GST_SECOND * static_cast<guint64>(state.fpsDenominator),
                               static_cast<guint64>(state.fpsNumerator));
}

// Has the base class draw every frame of the stream that is ready, each by handing it one
// silent sample stamped with the frame's time and marked as a discontinuity: the base class then
// holds exactly that one sample, draws one frame at its time (unless it is already too late for
// it) and keeps nothing for the next. The frames are the kit's; the base class does the
// negotiation, the buffers, QoS and the events around them.
GstFlowReturn drawReady(GstPad *pad, GstObject *parent) {
  ElementState &state = stateOf(parent);
  for (;;) {
    GstBuffer *tick = nullptr;
    int64_t frame = 0;
    {
      const std::lock_guard<std::mutex> lock(state.lock);
      if (state.newFrameRate) {
        // The frames not yet drawn were of the old rate: the next sound starts on the new grid.
        state.stream.reset();
        state.newFrameRate = false;
      }
      if (!state.stream || !state.stream->ready() || state.bytesPerSample <= 0) {
        return GST_FLOW_OK;
      }
      frame = state.stream->next();
      state.drawing = frame;
      state.drawingPts = frameTime(state, frame);
      state.drawingDuration = frameTime(state, frame + 1) - state.drawingPts;
      state.drawn = false;
      tick = gst_buffer_new_allocate(nullptr, static_cast<gsize>(state.bytesPerSample), nullptr);
      gst_buffer_memset(tick, 0, 0, static_cast<gsize>(state.bytesPerSample));
      GST_BUFFER_PTS(tick) = state.drawingPts;
      GST_BUFFER_DURATION(tick) = state.drawingDuration;
      GST_BUFFER_FLAG_SET(tick, GST_BUFFER_FLAG_DISCONT);
    }
    // Not held while the base class draws: render takes it.
    const GstFlowReturn result = state.baseChain(pad, parent, tick);
    {
      const std::lock_guard<std::mutex> lock(state.lock);
      state.drawing = -1;
      if (result == GST_FLOW_OK && state.stream && !state.drawn && state.stream->next() == frame) {
        state.stream->skip();
      }
    }
    if (result != GST_FLOW_OK) {
      return result;
    }
  }
}

// The end of the stream's sound (its end, a new segment or stream, a gap): its last frames,
// those that the frame rule gives up to its end, then the next sound starts afresh.
GstFlowReturn drawToTheEnd(GstPad *pad, GstObject *parent) {
  ElementState &state = stateOf(parent);
  {
    const std::lock_guard<std::mutex> lock(state.lock);
    if (!state.stream) {
      return GST_FLOW_OK;
    }
    state.stream->end();
  }
  const GstFlowReturn result = drawReady(pad, parent);
  const std::lock_guard<std::mutex> lock(state.lock);
  state.stream.reset();
  return result;
}

// Whether the base class has a video format and the audio's.
bool negotiated(ElementState &state) {
  const std::lock_guard<std::mutex> lock(state.lock);
  return state.fpsNumerator > 0 && state.bytesPerSample > 0;
}

// A buffer of sound this element owns, and maps for reading; let go of at the end of the scope.
class HeldBuffer {
public:
  explicit HeldBuffer(GstBuffer *buffer) : buffer_(buffer) {}
  ~HeldBuffer() {
    if (mapped_) {
      gst_buffer_unmap(buffer_, &map_);
    }
    gst_buffer_unref(buffer_);
  }
  HeldBuffer(const HeldBuffer &) = delete;
  HeldBuffer &operator=(const HeldBuffer &) = delete;

  GstBuffer *get() const { return buffer_; }
  // Its samples, or none if it cannot be read.
  std::optional<std::span<const float>> samples() {
    mapped_ = mapped_ || gst_buffer_map(buffer_, &map_, GST_MAP_READ);
    if (!mapped_) {
      return std::nullopt;
    }
    return std::span<const float>(reinterpret_cast<const float *>(map_.data),
                                  map_.size / sizeof(float));
  }

private:
  GstBuffer *buffer_;
  GstMapInfo map_{};
  bool mapped_ = false;
};

// The sink pad's chain: the sound into the stream's frames, and every frame that is ready drawn.
GstFlowReturn takeSound(GstPad *pad, GstObject *parent, GstBuffer *given) {
  ElementState &state = stateOf(parent);
  HeldBuffer buffer(given);
  if (GST_BUFFER_FLAG_IS_SET(buffer.get(), GST_BUFFER_FLAG_DISCONT)) {
    if (const GstFlowReturn result = drawToTheEnd(pad, parent); result != GST_FLOW_OK) {
      return result;
    }
  }
  if (!negotiated(state)) {
    // Not negotiated yet: the base class tries, given no sound to draw, and says why not.
    GstBuffer *nothing = gst_buffer_new();
    GST_BUFFER_PTS(nothing) = GST_BUFFER_PTS(buffer.get());
    GST_BUFFER_FLAG_SET(nothing, GST_BUFFER_FLAG_DISCONT);
    GstFlowReturn result = state.baseChain(pad, parent, nothing);
    if (result == GST_FLOW_OK && !negotiated(state)) {
      result = GST_FLOW_NOT_NEGOTIATED;
    }
    if (result != GST_FLOW_OK) {
      return result;
    }
  }
  {
    const std::lock_guard<std::mutex> lock(state.lock);
    if (!state.stream) {
      state.newFrameRate = false;
      state.stream = std::make_unique<vq::host::FrameStream>(
          vq::host::FrameRate(state.fpsNumerator, state.fpsDenominator), state.startedBands,
          levelsOf(state), std::string(kLevelPropertyNames));
      state.origin = GST_BUFFER_PTS_IS_VALID(buffer.get()) ? GST_BUFFER_PTS(buffer.get()) : 0;
    }
    const std::optional<std::span<const float>> samples = buffer.samples();
    if (!samples) {
      GST_ELEMENT_ERROR(parent, STREAM, FAILED, ("cannot read the audio"), (nullptr));
      return GST_FLOW_ERROR;
    }
    state.stream->push(*samples, state.bytesPerSample / static_cast<int>(sizeof(float)));
  }
  return drawReady(pad, parent);
}

GstFlowReturn chain(GstPad *pad, GstObject *parent, GstBuffer *buffer) {
  try {
    return takeSound(pad, parent, buffer);
  } catch (const std::exception &error) {
    GST_ELEMENT_ERROR(parent, STREAM, FAILED, ("cannot draw the frames"), ("%s", error.what()));
    return GST_FLOW_ERROR;
  }
}

// The sink pad's events: the end of the stream, a new segment or a new stream first draws the
// frames to the end of the sound so far; a flush drops them.
gboolean sinkEvent(GstPad *pad, GstObject *parent, GstEvent *event) {
  ElementState &state = stateOf(parent);
  switch (GST_EVENT_TYPE(event)) {
  case GST_EVENT_FLUSH_STOP: {
    const std::lock_guard<std::mutex> lock(state.lock);
    state.stream.reset();
    break;
  }
  case GST_EVENT_EOS:
  case GST_EVENT_SEGMENT:
  case GST_EVENT_STREAM_START:
    try {
      drawToTheEnd(pad, parent);
    } catch (const std::exception &error) {
      GST_ELEMENT_ERROR(parent, STREAM, FAILED, ("cannot draw the last frames"),
                        ("%s", error.what()));
    }
    break;
  default:
    break;
  }
  return state.baseSinkEvent(pad, parent, event);
}

// The source pad's queries: a frame waits for the sound its last blocks read past its end.
gboolean srcQuery(GstPad *pad, GstObject *parent, GstQuery *query) {
  ElementState &state = stateOf(parent);
  if (!state.baseSrcQuery(pad, parent, query)) {
    return FALSE;
  }
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
    gboolean live = FALSE;
    GstClockTime minimum = 0;
    GstClockTime maximum = 0;
    gst_query_parse_latency(query, &live, &minimum, &maximum);
    vq::host::Bands bands = vq::host::Bands::Log;
    {
      const std::lock_guard<std::mutex> lock(state.lock);
      bands = state.module ? state.startedBands : state.bands;
    }
    const GstClockTime lookahead = gst_util_uint64_scale_int_ceil(
        GST_SECOND, static_cast<gint>(vq::host::lookaheadSamples(bands)), vq::host::kAnalysisRate);
    minimum += lookahead;
    if (GST_CLOCK_TIME_IS_VALID(maximum)) {
      maximum += lookahead;
    }
    gst_query_set_latency(query, live, minimum, maximum);
  }
  return TRUE;
}

// The answer of the peer to the base class's caps query, as it comes back through the source pad:
// replaced by the one picture the element chooses among it (picture_caps.h says how), or by no
// caps at all, with an error that says why, where the peer allows nothing the element draws.
GstPadProbeReturn choosePicture(GstPad *pad, GstPadProbeInfo *info, gpointer element) {
  GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
  if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_PULL) == 0 ||
      GST_QUERY_TYPE(query) != GST_QUERY_CAPS) {
    return GST_PAD_PROBE_OK;
  }
  GstCaps *peer = nullptr;
  gst_query_parse_caps_result(query, &peer);
  if (peer == nullptr) {
    return GST_PAD_PROBE_OK;
  }
  GstCaps *templ = gst_pad_get_pad_template_caps(pad);
  std::string why;
  GstCaps *chosen = vq::gst::choosePicture(peer, templ, why);
  gst_caps_unref(templ);
  if (chosen != nullptr) {
    gst_query_set_caps_result(query, chosen);
    gst_caps_unref(chosen);
  } else if (!why.empty()) {
    GST_ELEMENT_ERROR(element, CORE, NEGOTIATION, ("%s", why.c_str()),
                      ("downstream allows %" GST_PTR_FORMAT, static_cast<void *>(peer)));
    GstCaps *none = gst_caps_new_empty();
    gst_query_set_caps_result(query, none);
    gst_caps_unref(none);
  }
  return GST_PAD_PROBE_OK;
}

void finalize(GObject *object) {
  auto *self = VQ_VELQUORANDINE(object);
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(vq_velquorandine_parent_class)->finalize(object);
}

} // namespace

static void vq_velquorandine_class_init(VqVelquorandineClass *klass) {
  auto *objectClass = G_OBJECT_CLASS(klass);
  auto *elementClass = GST_ELEMENT_CLASS(klass);
  auto *scopeClass = GST_AUDIO_VISUALIZER_CLASS(klass);

  GST_DEBUG_CATEGORY_INIT(vq_velquorandine_debug, "velquorandine", 0,
                          "Velquorandine spectrum visualisation");

  objectClass->set_property = setProperty;
  objectClass->get_property = getProperty;
  objectClass->finalize = finalize;
  elementClass->change_state = changeState;
  scopeClass->render = render;
  scopeClass->setup = setup;

  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  ElementSettings::installProperties(objectClass, kPropFirstSetting);
  g_object_class_install_property(
      objectClass, kPropProfile,
      g_param_spec_string("profile", "Profile",
                          "A profile file for the module to load first, read again when it "
                          "changes; empty: the user's profile, "
                          "$XDG_CONFIG_HOME/velquorandine/velquorandine.ini (~/.config/... "
                          "without it). The settings set on the element apply on top of it",
                          "", flags));
  g_object_class_install_property(
      objectClass, kPropModule,
      g_param_spec_string("module", "Module",
                          "The module's library file, loaded when the element starts",
                          defaultModulePath.c_str(), flags));
  g_object_class_install_property(
      objectClass, kPropBands,
      g_param_spec_enum("bands", "Bands", "What each of the 256 bars stands for", bandsType(),
                        static_cast<gint>(vq::host::Bands::Log), flags));

  const vq::host::DbScale window; // the fixed window's defaults
  g_object_class_install_property(
      objectClass, kPropFollowLoudness,
      g_param_spec_boolean("follow-loudness", "Follow loudness",
                           "Place the decibel window around the recent loudness (EBU R 128 "
                           "short-term, rising at once, falling slowly), as a live view does, "
                           "but for an end set with db-floor or db-ceiling, which stays; off: "
                           "db-floor to db-ceiling",
                           TRUE, flags));
  g_object_class_install_property(
      objectClass, kPropDbFloor,
      g_param_spec_double("db-floor", "Decibel floor",
                          "The level of an empty bar, in dB relative to a full-scale sine: set, "
                          "it stays while the ceiling follows the loudness",
                          vq::host::kLevelRange.lowest, vq::host::kLevelRange.highest,
                          window.floorDb, flags));
  g_object_class_install_property(
      objectClass, kPropDbCeiling,
      g_param_spec_double("db-ceiling", "Decibel ceiling",
                          "The level of a full bar (255 rows), in dB relative to a full-scale "
                          "sine: set, it stays while the floor follows the loudness",
                          vq::host::kLevelRange.lowest, vq::host::kLevelRange.highest,
                          window.ceilingDb, flags));
  gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
  gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
  gst_element_class_set_static_metadata(
      elementClass, "Velquorandine", "Visualization",
      "A mirrored spectrum analyser: bars rising and hanging from the centre row, the left "
      "channel above, the right below, with falling peak markers",
      "The Velquorandine authors <maintainers@velquorandine.example>");
}

static void vq_velquorandine_init(VqVelquorandine *self) {
  self->state = new ElementState();
  // The base class made the pads: wrap its chain and sink events (the pieces of sound) and its
  // source queries (the latency).
  GstPad *sink = gst_element_get_static_pad(GST_ELEMENT(self), "sink");
  self->state->baseChain = GST_PAD_CHAINFUNC(sink);
  self->state->baseSinkEvent = GST_PAD_EVENTFUNC(sink);
  gst_pad_set_chain_function(sink, chain);
  gst_pad_set_event_function(sink, sinkEvent);
  gst_object_unref(sink);
  GstPad *src = gst_element_get_static_pad(GST_ELEMENT(self), "src");
  self->state->baseSrcQuery = GST_PAD_QUERYFUNC(src);
  gst_pad_set_query_function(src, srcQuery);
  gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, choosePicture, self, nullptr);
  gst_object_unref(src);
  // Each frame starts black, as render's do: the module draws bars, not trails.
  g_object_set(self, "shader", GST_AUDIO_VISUALIZER_SHADER_NONE, nullptr);
}

gboolean vq_velquorandine_register(GstPlugin *plugin) {
  if (plugin != nullptr) {
    const gchar *file = gst_plugin_get_filename(plugin);
    if (file != nullptr) {
      gchar *folder = g_path_get_dirname(file);
      const std::string path =
          std::string(folder) + "/" VQ_GST_MODULE_DIR "/" + vq::host::kModuleFileName;
      gchar *canonical = g_canonicalize_filename(path.c_str(), nullptr);
      defaultModulePath = canonical;
      g_free(canonical);
      g_free(folder);
    }
  }
  return gst_element_register(plugin, "velquorandine", GST_RANK_NONE, VQ_TYPE_VELQUORANDINE);
}
