/*
 * Builds the examples part of a command's help from a fixed table, putting the program's name
 * before each line.
 */
#include "host/cli/help_examples.h"

#include <array>

#include "host/common/program_name.h"

namespace vq::host {
namespace {

// The array has room for four lines; a row that gives fewer leaves the rest as empty views, which
// helpExamples skips. A fifth line needs a larger array.
struct CommandExamples {
  std::string_view command;
  std::array<std::string_view, 4> lines; // after the program's name; empty ones unused
};

// Each line fits the man page's 72 columns after "  velquorandine-preview ".
constexpr CommandExamples kExamples[] = {
    {"render",
     {"render song.ogg -o song.mp4", "render song.flac -o part.mp4 -ss 1:10 -t 20",
      "render song.ogg -o song.mp4 --size 1920x1080", "render song.ogg -o sheet.png --sheet 12"}},
    {"demo", {"demo -o demo.mp4", "demo -o demo.png --at 19.5"}},
    {"analyse",
     {"analyse song.ogg -o song.vqrec", "render --records song.vqrec song.ogg -o a.mp4"}},
    {"settings show", {"settings show mine.ini"}},
    {"settings init", {"settings init mine.ini", "render song.ogg -o song.mp4 --profile mine.ini"}},
    {"play", {"play song.ogg", "play song.ogg --profile mine.ini"}},
    {"listen", {"listen", "listen --list-devices", "listen --device NAME"}},
};

} // namespace

// The name has to match a row in full: "settings show" finds its row, while "settings" alone gives
// an empty text. For "demo" the result is the heading and two indented lines, each ended by a
// newline, so a caller can append its notes directly.
std::string helpExamples(std::string_view command) {
  for (const CommandExamples &examples : kExamples) {
    if (examples.command != command) {
      continue;
    }
    std::string text = "Examples:\n";
    for (const std::string_view line : examples.lines) {
      if (!line.empty()) {
        text += "  " + std::string(kProgram) + " " + std::string(line) + "\n";
      }
    }
    return text;
  }
  return "";
}

} // namespace vq::host
