#include "settings/ini_text.h"

namespace vq {
namespace ini {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The system's profile functions count the end-of-file character (Ctrl-Z) as a blank too.
constexpr std::string_view kBlanks = " \t\n\v\f\r\x1A";

std::string_view trim(std::string_view text) noexcept {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::string_view trimFront(std::string_view text) noexcept {
  const size_t first = text.find_first_not_of(kBlanks);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// A name read from the file ends at its first NUL, as the system compares names as C strings.
std::string_view beforeNul(std::string_view name) noexcept {
  return name.substr(0, name.find('\0'));
}

// Without one pair of matching quotes around the whole text, if it has them.
std::string_view unquote(std::string_view text) noexcept {
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front()) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

constexpr char lowerAscii(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) {
      return false;
    }
  }
  return true;
}

// One line of the text: its content [begin, end) and its line ending [end, next).
struct Line {
  size_t begin;
  size_t end;
  size_t next;
};

// The lines of a text. A line ends at the next LF (with a CR before it, CR LF); after the last LF,
// where no LF follows, at the next CR, so that a file with CR line endings alone reads line by
// line too. The last LF is looked up once: searching for an LF from every line of a long tail of
// CR lines would read that tail once for each of its lines.
class Lines {
public:
  explicit Lines(std::string_view text) noexcept : text_(text), lastFeed_(text.rfind('\n')) {}

  Line at(size_t begin) const noexcept {
    if (lastFeed_ != std::string_view::npos && begin <= lastFeed_) {
      const size_t feed = text_.find('\n', begin); // at most lastFeed_
      const size_t end = feed > begin && text_[feed - 1] == '\r' ? feed - 1 : feed;
      return {begin, end, feed + 1};
    }
    const size_t carriageReturn = text_.find('\r', begin);
    if (carriageReturn != std::string_view::npos) {
      return {begin, carriageReturn, carriageReturn + 1};
    }
    return {begin, text_.size(), text_.size()};
  }

  // The line ending for a new line put in at `position`, the start of a line or the end of the
  // text. Below lines after the last LF that end with a CR alone it is CR, since an LF after them
  // would join them into one line; elsewhere it is that of the first line that ends with LF (CR LF
  // or LF). A text without LF gets CR if it has any line ending, CR LF if it has none.
  std::string_view endingAt(size_t position) const noexcept {
    if (lastFeed_ == std::string_view::npos) {
      return text_.find('\r') != std::string_view::npos ? "\r" : "\r\n";
    }
    if (position > lastFeed_ && text_.find('\r', lastFeed_ + 1) < position) {
      return "\r";
    }
    const size_t feed = text_.find('\n');
    return feed > 0 && text_[feed - 1] == '\r' ? "\r\n" : "\n";
  }

private:
  std::string_view text_;
  size_t lastFeed_;
};

size_t firstLineStart(std::string_view text) noexcept {
  return text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

enum class LineKind { Blank, Section, Entry };

struct ParsedLine {
  LineKind kind = LineKind::Blank;
  std::string_view name;  // section or entry name, trimmed
  bool hasValue = false;  // an entry with '='
  std::string_view value; // its value as read: trimmed, up to a NUL, unquoted
  // Where a new value goes in the text: [valueBegin, valueEnd) is the value as written, from
  // its first to its last non-blank character; for an entry without '=', both are the end of
  // its last non-blank character.
  size_t valueBegin = 0;
  size_t valueEnd = 0;
};

ParsedLine parseLine(std::string_view text, const Line &line) noexcept {
  const std::string_view content = text.substr(line.begin, line.end - line.begin);
  ParsedLine parsed;
  const size_t start = content.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) {
    return parsed; // LineKind::Blank
  }
  const std::string_view body =
      content.substr(start, content.find_last_not_of(kBlanks) + 1 - start);
  const size_t bodyBegin = line.begin + start;
  if (body.front() == '[') {
    const size_t close = body.rfind(']');
    if (close != std::string_view::npos) {
      parsed.kind = LineKind::Section;
      parsed.name = beforeNul(trim(body.substr(1, close - 1)));
      return parsed;
    }
    // no ']': an entry like any other line
  }
  parsed.kind = LineKind::Entry;
  const size_t equals = body.find('=');
  if (equals == std::string_view::npos) {
    parsed.name = beforeNul(body);
    parsed.valueBegin = parsed.valueEnd = bodyBegin + body.size();
    return parsed;
  }
  parsed.name = beforeNul(trim(body.substr(0, equals)));
  parsed.hasValue = true;
  const std::string_view written = trimFront(body.substr(equals + 1));
  parsed.valueEnd = bodyBegin + body.size();
  parsed.valueBegin = parsed.valueEnd - written.size();
  parsed.value = unquote(written.substr(0, written.find('\0')));
  return parsed;
}

// Whether the last line has content but no line ending. A CR at the very end always ends a line,
// since no LF follows it.
bool lacksFinalLineEnding(std::string_view text) noexcept {
  return text.size() > firstLineStart(text) && text.back() != '\n' && text.back() != '\r';
}

// Walks the section that reading searches for `section` (trimmed): the first section of that
// name or, for "", the lines before the first section line. Calls onSection(line) at its section
// line (never for ""), onEntry(entry) for each of its entries in order, while onEntry returns
// true, and then onLaterSection(line) for each later section line of the same name, which reading
// never reaches, if `later` is set.
template <typename OnSection, typename OnEntry, typename OnLaterSection>
void walkSection(std::string_view text, std::string_view section, OnSection onSection,
                 OnEntry onEntry, bool later, OnLaterSection onLaterSection) {
  section = trim(section);
  // The lines before the first section line form the section without a name, which comes
  // before any "[]" further down.
  bool inSection = section.empty();
  bool done = false;
  const Lines lines(text);
  size_t number = 1;
  for (size_t at = firstLineStart(text); at < text.size(); ++number) {
    const Line line = lines.at(at);
    at = line.next;
    const ParsedLine parsed = parseLine(text, line);
    if (parsed.kind == LineKind::Section) {
      const bool named = equalIgnoringCase(parsed.name, section);
      if (inSection || done) {
        done = true; // the end of the first section of that name
        if (!later) {
          return;
        }
        if (named && !section.empty()) {
          onLaterSection(number);
        }
        inSection = false;
        continue;
      }
      inSection = named;
      if (inSection) {
        onSection(number);
      }
    } else if (parsed.kind == LineKind::Entry && inSection) {
      if (!onEntry(Entry{number, parsed.name, parsed.hasValue, parsed.value})) {
        return;
      }
    }
  }
}

} // namespace

bool sameName(std::string_view a, std::string_view b) noexcept {
  return equalIgnoringCase(trim(a), trim(b));
}

std::optional<Entry> findEntry(std::string_view text, std::string_view section,
                               std::string_view key) noexcept {
  key = trim(key);
  std::optional<Entry> found;
  walkSection(
      text, section, [](size_t) {},
      [&](const Entry &entry) {
        // the first entry of that name decides, also when it has no '=' and so no value
        if (equalIgnoringCase(entry.name, key)) {
          found = entry;
          return false;
        }
        return true;
      },
      false, [](size_t) {});
  return found;
}

std::optional<std::string_view> findValue(std::string_view text, std::string_view section,
                                          std::string_view key) noexcept {
  const std::optional<Entry> entry = findEntry(text, section, key);
  return entry && entry->hasValue ? std::optional<std::string_view>(entry->value) : std::nullopt;
}

SectionLines visitSection(std::string_view text, std::string_view section, EntryVisitor visit,
                          void *context) {
  SectionLines lines;
  walkSection(
      text, section,
      [&](size_t line) {
        lines.found = true;
        lines.line = line;
      },
      [&](const Entry &entry) {
        visit(context, entry);
        return true;
      },
      true,
      [&](size_t line) {
        if (lines.laterCount < kLaterSectionsKept) {
          lines.later[lines.laterCount] = line;
        }
        ++lines.laterCount;
      });
  lines.found = lines.found || trim(section).empty();
  return lines;
}

std::string_view fallbackValue(std::string_view defaultText) noexcept {
  size_t length = defaultText.size();
  while (length > 1 && defaultText[length - 1] == ' ') {
    --length;
  }
  return unquote(defaultText.substr(0, length));
}

bool canStore(std::string_view section, std::string_view key, std::string_view value) noexcept {
  constexpr std::string_view kLineBreaks = "\r\n";
  if (section.find_first_of(kLineBreaks) != std::string_view::npos ||
      key.find_first_of(kLineBreaks) != std::string_view::npos ||
      value.find_first_of(kLineBreaks) != std::string_view::npos ||
      key.find('=') != std::string_view::npos) {
    return false;
  }
  // A name read back ends at its first NUL.
  if (section.find('\0') != std::string_view::npos || key.find('\0') != std::string_view::npos) {
    return false;
  }
  // A key that starts with a byte-order mark would not read back on the first line of a file,
  // where reading skips the mark.
  if (trimFront(key).starts_with(kByteOrderMark)) {
    return false;
  }
  // "[key=value" reads back as an entry only while the line has no ']'.
  return !trimFront(key).starts_with('[') ||
         (key.find(']') == std::string_view::npos && value.find(']') == std::string_view::npos);
}

std::string storeValue(std::string_view text, std::string_view section, std::string_view key,
                       std::string_view value) {
  // Names and values are written without their leading blanks, as the system writes them.
  const std::string_view sectionName = trimFront(section);
  const std::string_view keyName = trimFront(key);
  value = trimFront(value);
  section = trim(section);
  key = trim(key);
  const Lines lines(text);
  const size_t textStart = firstLineStart(text);

  // Find the first section of that name, the first entry of that name in it, and its last line
  // that is not blank. The section without a name runs from the start to the first section line.
  bool inSection = section.empty();
  bool sectionFound = inSection;
  std::optional<Line> anchor; // the line after which a new entry goes
  for (size_t at = textStart; at < text.size();) {
    const Line line = lines.at(at);
    const ParsedLine parsed = parseLine(text, line);
    if (parsed.kind == LineKind::Section) {
      if (inSection) {
        break;
      }
      if (equalIgnoringCase(parsed.name, section)) {
        inSection = sectionFound = true;
        anchor = line;
      }
    } else if (parsed.kind == LineKind::Entry && inSection) {
      if (equalIgnoringCase(parsed.name, key)) {
        // replace the value in place; an entry without '=' gets one
        std::string result;
        result.reserve(text.size() + value.size() + 1);
        result.append(text.substr(0, parsed.valueBegin));
        if (!parsed.hasValue) {
          result.append("=");
        }
        result.append(value);
        result.append(text.substr(parsed.valueEnd));
        return result;
      }
      anchor = line;
    }
    at = line.next;
  }

  std::string result;
  result.reserve(text.size() + sectionName.size() + keyName.size() + value.size() + 8);
  if (sectionFound) {
    // a new entry after the section's last line that is not blank, or right after its header;
    // in the section without a name that has no line yet, at the start of the text
    size_t insertAt = textStart;
    if (anchor) {
      insertAt = anchor->next;
    }
    const std::string_view ending = lines.endingAt(insertAt);
    result.append(text.substr(0, insertAt));
    if (anchor && anchor->end == anchor->next) {
      result.append(ending); // the anchor was the last line and had no line ending
    }
    result.append(keyName).append("=").append(value).append(ending);
    result.append(text.substr(insertAt));
    return result;
  }

  // a new section at the end
  const std::string_view ending = lines.endingAt(text.size());
  result.append(text);
  if (lacksFinalLineEnding(text)) {
    result.append(ending);
  }
  result.append("[").append(sectionName).append("]").append(ending);
  result.append(keyName).append("=").append(value).append(ending);
  return result;
}

} // namespace ini
} // namespace vq
