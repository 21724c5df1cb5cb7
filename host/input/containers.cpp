#include "host/input/containers.h"

namespace vq::host {
namespace {

// The containers read. Names as libavformat spells its demuxers; where one demuxer has several
// names ("mov,mp4,m4a,3gp,3g2,mj2") any of them matches.
constexpr std::string_view kRead[] = {
    // sound files
    "wav", "w64", "aiff", "caf", "au", "voc", "flac", "ogg", "mp3", "aac", "loas", "ac3", "eac3",
    "dts", "dtshd", "truehd", "mlp", "wv", "ape", "mpc", "mpc8", "tta", "tak", "amr", "amrnb",
    "amrwb", "gsm", "dsf", "iff", "xwma",
    // containers of sound and video
    "mov", "matroska", "webm", "asf", "avi", "flv", "mpeg", "mpegts", "nut", "rm",
    // tracker modules (MOD, XM, IT, S3M, ...), played by libopenmpt from the file's bytes, which
    // libavformat hands it whole: a module holds its own samples and names no other file
    "libopenmpt"};

// Kinds refused by name: what they are, and what they would make us open.
struct Refused {
  std::string_view name;
  // Completes a sentence that containerRefusal begins with "it is ", so it starts with an article
  // and has no full stop.
  std::string_view what;
};

constexpr Refused kRefused[] = {
    {"hls", "an HLS playlist, which names other files or addresses; playlists are not read"},
    {"dash", "a DASH manifest, which names other files or addresses; manifests are not read"},
    {"webm_dash_manifest", "a WebM DASH manifest, which names other files; manifests are not read"},
    {"imf", "an IMF composition playlist, which names other files; playlists are not read"},
    {"concat", "a concatenation list, which names other files or addresses; lists are not read"},
    {"sdp", "a session description (SDP), which names network addresses; network streams are "
            "not read"},
    {"rtsp", "an RTSP stream description, which names network addresses; network streams are "
             "not read"},
    {"rtp", "an RTP stream, which comes from the network; network streams are not read"},
    {"sap", "a SAP announcement, which comes from the network; network streams are not read"},
    {"image2", "an image sequence, which names other files; image sequences are not read"},
};

// Whether one of the comma-separated names in `names` is `wanted`.
bool namesInclude(std::string_view names, std::string_view wanted) {
  // Whole names are compared, so "webm_dash_manifest" does not count as "webm". Looking for "mp4"
  // in "mov,mp4,m4a", the first pass rejects "mov" and shrinks the view to "mp4,m4a", and the
  // second pass matches.
  while (!names.empty()) {
    const size_t comma = names.find(',');
    if (names.substr(0, comma) == wanted) {
      return true;
    }
    // The view has to become empty after the last name: npos + 1 wraps to 0, and substr(0) would
    // repeat that name forever.
    names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
  }
  return false;
}

} // namespace

const std::string &readContainers() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::string list = [] {
    std::string joined;
    for (const std::string_view name : kRead) {
      joined += (joined.empty() ? "" : ",") + std::string(name);
    }
    return joined;
  }();
  return list;
}

std::string containerRefusal(std::string_view name, std::string_view longName) {
  // Refusals are checked first, so a demuxer with names in both tables is refused.
  for (const Refused &refused : kRefused) {
    if (namesInclude(name, refused.name)) {
      return "it is " + std::string(refused.what);
    }
  }
  for (const std::string_view read : kRead) {
    if (namesInclude(name, read)) {
      return {};
    }
  }
  std::string kind = "it is in libavformat's '" + std::string(name) + "' format";
  if (!longName.empty()) {
    kind += " (" + std::string(longName) + ")";
  }
  return kind + ", which is not one of the sound or video containers read here";
}

} // namespace vq::host
