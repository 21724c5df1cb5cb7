#include "host/cli/help_format.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "host/common/terminal_text.h"

namespace vq::host {
namespace {

constexpr int32_t kMinColumns = 40;
constexpr int32_t kMaxColumns = 1000;
// A hanging column past this share of the width leaves too little room: then two spaces in.
constexpr int32_t kMaxHangPercent = 60;

// Where the wrapped parts of `line` go on: the start of the text after the first gap of two or
// more spaces that follows the line's first word (a table's second column), else the line's
// own indent.
size_t hangingColumn(std::string_view line, size_t width) {
  const size_t indent = std::min(line.find_first_not_of(' '), line.size());
  const size_t gap = line.find("  ", indent);
  if (gap != std::string_view::npos) {
    const size_t text = line.find_first_not_of(' ', gap);
    if (text != std::string_view::npos && text * 100 <= width * kMaxHangPercent) {
      return text;
    }
  }
  return indent;
}

size_t indentOf(std::string_view line) {
  return std::min(line.find_first_not_of(' '), line.size());
}

class WrappingFormatter final : public CLI::Formatter {
public:
  std::string make_help(const CLI::App *app, std::string name,
                        CLI::AppFormatMode mode) const override {
    return wrapHelpText(CLI::Formatter::make_help(app, std::move(name), mode), helpColumns());
  }
  std::string make_footer(const CLI::App *app) const override {
    return reflowNotes(CLI::Formatter::make_footer(app));
  }
};

} // namespace

int32_t helpColumns() {
  winsize size{};
  if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
      size.ws_col > 0) {
    return std::max<int32_t>(size.ws_col, kMinColumns);
  }
  if (const char *columns = std::getenv("COLUMNS")) {
    const std::string_view text(columns);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && value >= kMinColumns &&
        value <= kMaxColumns) {
      return value;
    }
  }
  return kDefaultColumns;
}

std::string wrapHelpText(std::string_view text, int32_t columns) {
  const auto width = static_cast<size_t>(std::max<int32_t>(columns, kMinColumns) - 1);
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (line.size() <= width) {
      out += line;
    } else {
      // The part before the hanging column stays as it is (an option's name column); the words
      // after it fill lines that each start at the hanging column.
      const size_t hang = hangingColumn(line, width);
      const size_t indent = std::min(line.find_first_not_of(' '), line.size());
      const size_t kept = hang > indent + 2 ? hang : indent;
      out += fillLine(line, width, kept, std::string(hang, ' '));
    }
    if (end < text.size()) {
      out += '\n';
    }
    start = end + 1;
  }
  return out;
}

std::string reflowNotes(std::string_view text) {
  std::string out;
  std::string_view previous; // the line before, as written
  bool first = true;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const size_t indent = indentOf(line);
    const bool blank = indent == line.size();
    const bool previousBlank = indentOf(previous) == previous.size();
    // A paragraph's next line (both at the margin), or a table row's next line (indented
    // deeper than the row's own two spaces) carries on the line before.
    const bool carriesOn =
        !blank && !previousBlank &&
        ((indent == 0 && indentOf(previous) == 0) || (indent > 2 && indentOf(previous) > 0));
    if (carriesOn) {
      out += ' ';
      out += line.substr(indent);
    } else {
      if (!first) {
        out += '\n';
      }
      out += line;
    }
    previous = line;
    first = false;
  }
  if (!text.empty() && text.back() == '\n') {
    out += '\n';
  }
  return out;
}

std::shared_ptr<CLI::Formatter> wrappingFormatter() {
  return std::make_shared<WrappingFormatter>();
}

} // namespace vq::host
