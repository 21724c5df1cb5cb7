// The examples that each command's --help begins its notes with, also on the man page: a few
// command lines as a user types them, which a test runs on a short song.
#pragma once

#include <string>
#include <string_view>

namespace vq::host {

// "Examples:" and one indented command line each for `command` ("render", "demo", "analyse",
// "settings show", "settings init", "play", "listen"); empty for others.
std::string helpExamples(std::string_view command);

} // namespace vq::host
