// Messages that fit the screen: every line the host prints to standard error is wrapped to the
// terminal's width when standard error is a terminal, and to 80 columns otherwise (a log, a
// pipe), at spaces, with the lines after the first indented two spaces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vq::host {

inline constexpr int32_t kDefaultColumns = 80;

// The width of the terminal on standard error, or kDefaultColumns when it is not a terminal
// or does not say.
int32_t terminalColumns();

// `text` in lines of at most `columns` characters (less one: some terminals wrap early in the
// last column), broken at spaces; a word longer than a line stands alone on its line. Every
// line after the first starts with `indent`. Lines already in `text` are wrapped one by one.
std::string wrapText(std::string_view text, int32_t columns, std::string_view indent = "  ");

// One line (no line end in it) filled to `width` characters a line, broken at spaces: its first
// `kept` characters stay as they are (an indent, a table's first column), the words after them
// fill the first line and then lines that each begin with `continuation`. Runs of spaces between
// words become one; a word longer than a line stands alone on its line.
std::string fillLine(std::string_view line, size_t width, size_t kept,
                     std::string_view continuation);

// Prints `text` and a line end to standard error, wrapped to terminalColumns(), each of its
// lines with its control characters escaped (shownText).
void say(std::string_view text);

// say() of a printf-style `format` (without a line end) and its arguments.
void sayf(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace vq::host
