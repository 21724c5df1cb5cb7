/*
 * Turns the argument list into a ReplayOptions, or into a text to print when help or the version
 * is asked for. parseArguments walks the list once, and an option that takes a value consumes the
 * argument after it. Checks that depend on several options wait until the walk has ended, so
 * options may come in any order. Wrong input leaves as a std::invalid_argument whose message names
 * what is wrong.
 */
#include "replay/replay_options.h"

#include <stdexcept>

namespace vq::replay {
namespace {

// A whole number from 1 to `most`.
int32_t pixels(const std::string &text, const std::string &option, int32_t most) {
  int32_t value = 0;
  for (const char c : text) {
    // The value is compared with `most` before each further digit, so it cannot overflow however
    // long the text is: with most 16384, "999999" has reached 99999 when its sixth digit comes and
    // is rejected there. A sign, a space or a letter ends the loop the same way.
    if (c < '0' || c > '9' || value > most) {
      value = -1;
      break;
    }
    value = value * 10 + (c - '0');
  }
  // Catches what the loop lets through: an empty text, zero, and a last digit that took the value
  // past `most`, such as 20000 with most 16384. Leading zeros are accepted, so "0640" is 640.
  if (text.empty() || value < 1 || value > most) {
    throw std::invalid_argument(option + ": '" + text + "' is not a number of pixels from 1 to " +
                                std::to_string(most));
  }
  return value;
}

} // namespace

std::string usage() {
  // Kept within 80 columns by hand: this program has no wrapping of its own.
  return "Usage: velquorandine-replay RECORDS --size WIDTHxHEIGHT [options]\n"
         "Draws every frame of a record file (made by velquorandine-preview analyse)\n"
         "with the module and prints one line per frame in ffmpeg's framemd5 layout.\n"
         "\n"
         "  --size WxH               the picture's size, as render's --size: the module\n"
         "                           draws at the fraction of it that its bars fill\n"
         "  --scale FACTOR           auto (the default) or 1 to 16, as render's --scale\n"
         "  --scale-axes AXES        both (the default) or vertical, as render's\n"
         "  --pitch PIXELS           pixels from one row's start to the next of the\n"
         "                           module's frame (default: the width it draws)\n"
         "  --module LIBRARY         the module (default: the one beside this program)\n"
         "  --settings-at F=PROFILE  load PROFILE through loadSettings before frame F\n"
         "                           (from 0); repeatable\n"
         "  -o FILE                  write the lines to FILE instead of standard output\n"
         "  --version                print the version and end\n"
         "\n"
         "Examples:\n"
         "  velquorandine-preview analyse song.ogg -o song.vqrec --size 640x360\n"
         "  velquorandine-replay song.vqrec --size 640x360 -o replay.md5\n"
         "  velquorandine-replay song.vqrec --size 640x360 --settings-at 90=warm.ini\n";
}

Parsed parseArguments(const std::vector<std::string> &arguments) {
  ReplayOptions options;
  // Tells a missing --size apart from a given one; without it the width and height would stay 0
  // and reach drawingSizeFor.
  bool sized = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    // Ends the walk at once: later arguments are not looked at and no record file or size is
    // needed, but a mistake earlier in the list has already thrown.
    if (argument == "-h" || argument == "--help") {
      return {std::nullopt, usage()};
    }
    if (argument == "--version") {
      return {std::nullopt, std::string("velquorandine-replay ") + VQ_VERSION + "\n"};
    }
    const bool takesValue = argument == "--size" || argument == "--scale" ||
                            argument == "--scale-axes" || argument == "--pitch" ||
                            argument == "--module" || argument == "--settings-at" ||
                            argument == "-o";
    // Checked once here so that each arguments[++i] below stays within the list. The value itself
    // may begin with '-', which lets "-o -" through.
    if (takesValue && i + 1 == arguments.size()) {
      throw std::invalid_argument(argument + ": needs a value");
    }
    if (argument == "--size") {
      const std::string &text = arguments[++i];
      // Splits at the first 'x': "640x360" gives "640" and "360", while "640x360x2" leaves "360x2"
      // for the height, which pixels rejects.
      const size_t x = text.find('x');
      if (x == std::string::npos) {
        throw std::invalid_argument("--size: '" + text + "' is not WIDTHxHEIGHT");
      }
      options.width = pixels(text.substr(0, x), "--size", host::kMaxDimension);
      options.height = pixels(text.substr(x + 1), "--size", host::kMaxDimension);
      sized = true;
    } else if (argument == "--scale") {
      const std::string &text = arguments[++i];
      const std::optional<int32_t> factor = host::scaleFactorOf(text);
      if (!factor) {
        throw std::invalid_argument("--scale: '" + text +
                                    "' is neither auto nor a whole factor 1 to " +
                                    std::to_string(host::kMaxDrawingFactor));
      }
      options.scale.factor = *factor;
    } else if (argument == "--scale-axes") {
      const std::string &text = arguments[++i];
      const std::optional<host::ScaleAxes> axes = host::scaleAxesOf(text);
      if (!axes) {
        throw std::invalid_argument("--scale-axes: '" + text + "' is neither both nor vertical");
      }
      options.scale.axes = *axes;
    } else if (argument == "--pitch") {
      options.pitch = pixels(arguments[++i], "--pitch", kMaxPitch);
    } else if (argument == "--module") {
      options.module = arguments[++i];
    } else if (argument == "--settings-at") {
      try {
        // Repeats add up in the order given; for the other options that take a value, the last one
        // given wins.
        options.settingsAt.push_back(records::parseSettingsChange(arguments[++i]));
      } catch (const std::invalid_argument &error) {
        // Thrown again with the option's name in front, since the parser of the value reports only
        // its own message.
        throw std::invalid_argument(std::string("--settings-at: ") + error.what());
      }
    } else if (argument == "-o") {
      // Must stand after the known options, as any other argument beginning with '-' is refused
      // next, a lone "-" included.
      options.output = arguments[++i];
    } else if (!argument.empty() && argument[0] == '-') {
      throw std::invalid_argument(argument + ": no such option (see --help)");
    } else if (options.records.empty()) {
      options.records = argument;
    } else {
      throw std::invalid_argument("'" + argument + "': one record file only");
    }
  }
  // An empty argument ends here too, because it leaves `records` empty.
  if (options.records.empty()) {
    throw std::invalid_argument("name the record file to replay (see --help)");
  }
  if (!sized) {
    throw std::invalid_argument("--size: give the frame size, as in --size 1280x720");
  }
  // Needs the final size and scale, so it cannot be worked out while --pitch is read.
  const int32_t drawnWidth =
      host::drawingSizeFor(options.width, options.height, options.scale).width;
  // 0 means that no --pitch was given, as pixels never returns 0. A pitch equal to the drawn width
  // is accepted: rows then follow each other without a gap.
  if (options.pitch != 0 && options.pitch < drawnWidth) {
    throw std::invalid_argument("--pitch: " + std::to_string(options.pitch) +
                                " is less than the width the module draws, " +
                                std::to_string(drawnWidth));
  }
  return {options, ""};
}

} // namespace vq::replay
