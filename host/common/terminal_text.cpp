/*
 * Wraps the host's messages to the terminal and prints them to standard error. sayf() formats and
 * hands over to say(), which escapes each line and then calls wrapText(); that splits at line ends
 * and lets fillLine() place the words. Escaping comes before wrapping because it can lengthen a
 * line.
 */
#include "host/common/terminal_text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "playerkit/shown_text.h"

namespace vq::host {

std::string fillLine(std::string_view line, size_t width, size_t kept,
                     std::string_view continuation) {
  kept = std::min(kept, line.size());
  std::string out;
  std::string current(line.substr(0, kept));
  // False while the line holds only its kept start or the continuation. The next word then goes on
  // without a space or a width check, so an overlong word never leaves an empty line before it.
  bool wordOnLine = false;
  size_t start = kept;
  while (start < line.size()) {
    const size_t end = std::min(line.find(' ', start), line.size());
    const std::string_view word = line.substr(start, end - start);
    start = end + 1;
    if (word.empty()) {
      continue;
    }
    // The 1 is the joining space: at width 10, "aaaa bbbb" has 9 characters, and "cccc" would make
    // 14, so it starts a new line.
    if (wordOnLine && current.size() + 1 + word.size() > width) {
      out += current + '\n';
      current = continuation;
      wordOnLine = false;
    }
    if (wordOnLine) {
      current += ' ';
    }
    current += word;
    wordOnLine = true;
  }
  return out + current;
}

int32_t terminalColumns() {
  winsize size{};
  if (isatty(STDERR_FILENO) == 1 && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 &&
      size.ws_col > 0) {
    return size.ws_col;
  }
  return kDefaultColumns;
}

std::string wrapText(std::string_view text, int32_t columns, std::string_view indent) {
  const size_t width = static_cast<size_t>(std::max<int32_t>(columns - 1, 1));
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    // The width leaves at least one character after the indent, however narrow the terminal. A
    // line's own leading spaces are kept; for a line of spaces alone the search finds nothing, and
    // min() keeps it whole.
    out += fillLine(line, std::max(width, indent.size() + 1),
                    std::min(line.find_first_not_of(' '), line.size()), indent);
    if (end == text.size()) {
      break;
    }
    out += '\n';
    start = end + 1;
  }
  return out;
}

void sayf(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  // The first pass only measures. It uses up its argument list, so it runs on a copy and the
  // second pass reads the original. A failed format gives a negative length, taken as 0.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  va_end(arguments);
  say(text);
}

void say(std::string_view text) {
  // A message may quote a path or a name that came from outside and was not escaped where it
  // was put in: its lines are shown escaped here too (escaping twice changes nothing).
  std::string shown;
  // Split before escaping, so that line ends stay line ends instead of reaching shownText().
  for (size_t start = 0;;) {
    const size_t end = std::min(text.find('\n', start), text.size());
    shown += shownText(text.substr(start, end - start));
    if (end == text.size()) {
      break;
    }
    shown += '\n';
    start = end + 1;
  }
  const std::string wrapped = wrapText(shown, terminalColumns()) + "\n";
  std::fputs(wrapped.c_str(), stderr);
}

} // namespace vq::host
