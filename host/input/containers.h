// Which containers the host reads. A sound file is read on its own: nothing in it may make the
// host open another file or an address. So only the sound and video containers below are read,
// and some kinds are refused by name with what they are, because their job is to point
// elsewhere: playlists and manifests (HLS, DASH, IMF), concatenation lists, session
// descriptions for network streams (SDP, RTSP, RTP, SAP) and image sequences. A list of what
// is read, rather than of what is refused, keeps a demuxer added by a later libavformat out
// until someone decides to read it.
#pragma once

#include <string>
#include <string_view>

namespace vq::host {

// The demuxers read, in libavformat's names, separated by commas: the value of its
// `format_whitelist` option.
const std::string &readContainers();

// The protocols a file read through our own descriptor may still reach: the value of
// libavformat's `protocol_whitelist` option. (No nested open gets that far: the decoder refuses
// every one.)
inline constexpr const char *kLocalProtocols = "file";

// Empty if the demuxer `name` (libavformat's name; `longName` its description) is one we read,
// else why the file is refused, for a message: "it is an HLS playlist, which names other files
// or addresses; playlists are not read".
std::string containerRefusal(std::string_view name, std::string_view longName);

} // namespace vq::host
