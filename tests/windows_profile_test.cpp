// Our INI store (vq::kIniFileStore, the one the module uses off Windows) against the system's
// profile functions (vq::kWindowsProfileStore), on files with the same bytes.
//
// Every case gives each store a file of its own, under a name never used before: the system
// keeps the last profile files it read cached until their modification time changes, which a
// rewrite within the same clock tick does not do.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/profile_store.h"
#include "settings/text_encoding.h"
#include "tests/support/files.h"
#include "tests/support/text.h"

namespace {

using vq::testing::TempFolder;
using vq::testing::visible;

// What one read gives: the count returned and the text in the buffer. Bytes past the buffer's
// end are checked separately, since neither store may touch them.
struct ReadResult {
  // Reported by the store, not measured from `text`, so a store that gives the right text with a
  // wrong count still fails the comparison.
  uint32_t count = 0;
  std::string text;
  bool operator==(const ReadResult &) const = default;
};

// gtest uses this to print both results when an EXPECT_EQ on them fails; count and text are shown
// together because either may be what differs.
std::ostream &operator<<(std::ostream &out, const ReadResult &result) {
  return out << result.count << " \"" << visible(result.text) << "\"";
}

// A filler other than NUL, so that a terminator written one byte too far changes a guard byte and
// shows.
constexpr char kGuard = '\x5A';
// An overrun is noticed only within this many bytes after the size given to the store.
constexpr uint32_t kGuardBytes = 8;

// Reads one key through `store` with a batch of one request. The store is told only `size`, while
// the buffer behind it is longer by the guard, so an overrun lands in memory this function owns
// and can check. `size` counts the terminating NUL: with 5, at most four characters fit.
ReadResult readWith(const vq::ProfileStore &store, const char *section, const char *key,
                    const char *defaultText, uint32_t size, const std::string &path) {
  // For size 5 this makes 13 bytes, all filler: 0 to 4 are for the store, and 5 to 12 must still
  // be filler after the load.
  std::string buffer(size + kGuardBytes, kGuard);
  ReadResult result;
  // The count comes back in the request itself, through `read.length`, so `read` cannot be const.
  vq::ProfileRead read{key, defaultText, buffer.data(), size, 0};
  store.load(section, &read, 1, path.c_str());
  result.count = read.length;
  EXPECT_EQ(buffer.substr(size), std::string(kGuardBytes, kGuard)) << "written past the buffer";
  // Going through c_str() ends the copy at the first NUL and so drops the filler after it. If a
  // store left out the terminator, the text would run on into the guard bytes and differ from the
  // other store's result.
  result.text = std::string(buffer.c_str());
  return result;
}

// Saves a batch of one, so several writes in a row are several whole saves, each starting from the
// file that the one before left. Returns what the store reports.
bool writeWith(const vq::ProfileStore &store, const char *section, const char *key,
               const char *value, const std::string &path) {
  const vq::ProfileWrite write{key, value};
  return store.save(section, &write, 1, path.c_str());
}

// Arguments of one read. `defaultText` may be null, which is a case of its own beside the empty
// string, and `size` includes the room for the terminator.
struct Read {
  const char *section;
  const char *key;
  const char *defaultText;
  uint32_t size;
};

// One file content and the reads made on it. The reads of a case share one file per store, which
// works because the file is written once, before the first of them.
struct ReadCase {
  const char *name;
  std::optional<std::string> file; // nothing: no file at all
  std::vector<Read> reads;
};

// Arguments of one write, passed to the stores as they stand, with any blanks or quotes they hold.
struct Write {
  const char *section;
  const char *key;
  const char *value;
};

// One starting file and the writes made on it in the order listed, so a later write meets the
// result of the earlier ones.
struct WriteCase {
  const char *name;
  std::optional<std::string> file; // nothing: no file at all
  std::vector<Write> writes;
};

// The lines of a profile text as both stores split them: at LF, or at CR where no LF follows
// anywhere after it, without the line ends.
std::vector<std::string_view> splitLines(std::string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // The search for LF is repeated for the rest of the text on each round, so the meaning of CR
    // can change on the way: "a\rb\nc\rd" gives "a\rb" while an LF lies ahead, then "c" and "d"
    // once none does.
    size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      end = text.find('\r');
    }
    // The last line has no line end. A text that does end with one leaves nothing here, since the
    // loop stops on an empty rest, so no empty line is added at the end.
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, end);
    // Only the one CR that belongs to a CR LF pair goes: "a\r\r\n" gives "a\r".
    if (text[end] == '\n' && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Cuts blanks from both ends and keeps those inside: in "  a b \t" the first other character is at
// 2 and the last at 4, so three characters from 2 remain, "a b". The character 1A counts as a
// blank, NUL does not. The result is a view into `text`.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f\x1A";
  const size_t first = text.find_first_not_of(kBlanks);
  // Text of blanks alone, or none at all, has no first character to cut from; without this, substr
  // would be called with npos and throw.
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The layout that the system's rewrite gives every profile file: each line trimmed, blank lines
// dropped, no blanks around a key's '=' or inside a section's brackets and nothing after them,
// CR LF after every line.
// Our store keeps the file's own layout instead, so texts are compared in this form.
std::string systemLayout(std::string_view text) {
  // The mark is set aside before the lines are split. Left on the first line, it would stand
  // before a '[' there, and that section line would no longer be taken for one.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::string result;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    result += kByteOrderMark;
    text.remove_prefix(kByteOrderMark.size());
  }
  for (std::string_view line : splitLines(text)) {
    line = trimmed(line);
    if (line.empty()) {
      continue;
    }
    // The last ']' closes the name, so "[Odd]Name]" keeps "Odd]Name", and text after it is
    // dropped: "[Velquorandine] settings" becomes "[Velquorandine]". This test comes before the
    // one for '=', so "[a=b]" is a section line, while "[a=b" has no ']' and is handled as a key
    // line.
    const size_t close = line.rfind(']');
    if (line.front() == '[' && close != std::string_view::npos) {
      result.append("[").append(trimmed(line.substr(1, close - 1))).append("]");
    } else if (const size_t equals = line.find('='); equals != std::string_view::npos) {
      // The first '=' separates key and value and later ones stay in the value: "a = b = c"
      // becomes "a=b = c". A comment line that holds an '=' passes through here too and loses the
      // blanks around it.
      result.append(trimmed(line.substr(0, equals))).append("=");
      result.append(trimmed(line.substr(equals + 1)));
    } else {
      result.append(line);
    }
    // The last line gets its CR LF even if the text had none, so "x=1" without a line end does not
    // count as being in this layout already.
    result += "\r\n";
  }
  return result;
}

// Gives the tests the two comparisons. In both, the system's store supplies the expected result
// and the INI store the actual one, so the case tables hold inputs only and state no expected
// texts.
class ProfileStores : public ::testing::Test {
protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no case runs without a folder.
  void SetUp() override { ASSERT_TRUE(files.ok()); }

  // A new file holding `contents` (none when empty), its path.
  std::string fileWith(const std::optional<std::string> &contents, const char *hint) {
    // Every call takes a fresh path, even for equal contents, which keeps a file cached by the
    // system from standing in for a new one. An empty string still goes to writeFile; only
    // std::nullopt leaves the path without a file.
    const std::string path = files.freshPath(hint);
    if (contents) {
      vq::testing::writeFile(path, *contents);
    }
    return path;
  }

  // Makes each read with both stores, each on its own copy of the case's file, and expects the
  // same count and the same text. A failed read is reported and the rest still run.
  void compareReads(const std::vector<ReadCase> &cases) {
    for (const ReadCase &c : cases) {
      const std::string ours = fileWith(c.file, "ours");
      const std::string system = fileWith(c.file, "system");
      for (const Read &r : c.reads) {
        const ReadResult expected =
            readWith(vq::kWindowsProfileStore, r.section, r.key, r.defaultText, r.size, system);
        const ReadResult actual =
            readWith(vq::kIniFileStore, r.section, r.key, r.defaultText, r.size, ours);
        EXPECT_EQ(actual, expected)
            << c.name << ": [" << (r.section ? r.section : "(null)") << "] "
            << (r.key ? r.key : "(null)") << ", default "
            << (r.defaultText ? "\"" + visible(r.defaultText) + "\"" : "(null)") << ", size "
            << r.size << "\n  in \"" << (c.file ? visible(*c.file) : "(no file)") << "\"";
      }
    }
  }

  // Runs the writes of each case with both stores and compares what each write returned and
  // the file it left: byte for byte where the file was already in the system's layout (or
  // missing), in that layout otherwise.
  void compareWrites(const std::vector<WriteCase> &cases) {
    // Each store works on its own copy throughout, so the two series of writes cannot affect each
    // other.
    for (const WriteCase &c : cases) {
      const std::string ours = fileWith(c.file, "ours");
      const std::string system = fileWith(c.file, "system");
      const std::string before = c.file ? visible(*c.file) : "(no file)";
      for (const Write &w : c.writes) {
        const bool expected =
            writeWith(vq::kWindowsProfileStore, w.section, w.key, w.value, system);
        const bool actual = writeWith(vq::kIniFileStore, w.section, w.key, w.value, ours);
        EXPECT_EQ(actual, expected) << c.name << ": [" << w.section << "] " << w.key << "="
                                    << w.value << " on \"" << before << "\"";
      }
      // The files are read once all writes of the case are done. What happens between two writes
      // is checked only through the values they return.
      const std::string expected = vq::testing::readFile(system);
      const std::string actual = vq::testing::readFile(ours);
      // The starting file decides how strict the comparison is.
      // "[Velquorandine]\r\nInverted=1\r\n" is its own system layout, so the results must match in
      // every byte, and the same holds for an empty file. With LF alone the layout would change
      // the line ends, so the other branch is taken.
      if (!c.file || *c.file == systemLayout(*c.file)) {
        EXPECT_EQ(visible(actual), visible(expected)) << c.name << ", from \"" << before << "\"";
      } else {
        // Here a difference only in blank lines, line ends or blanks around names and values does
        // not fail the test; a difference in the order, names or values does. The message adds our
        // file as written, because the layout hides how it really looks.
        EXPECT_EQ(visible(systemLayout(actual)), visible(systemLayout(expected)))
            << c.name << ", from \"" << before << "\"\n  ours as written: \"" << visible(actual)
            << "\"";
      }
    }
  }

  // gtest builds a new fixture object for each test, so each test has a folder object of its own,
  // shared by all its cases.
  TempFolder files;
};

// ---- reading --------------------------------------------------------------------------------

// The module's own reads: its section, its keys, their default texts and read limits.
constexpr const char *kSection = "Velquorandine";

TEST_F(ProfileStores, MissingFileSectionKeyAndEmptyValues) {
  // Where a file holds a value in the wrong place, the default differs from it: with Inverted=0
  // under [Other] only and "1" as the default, a lookup that strays into the other section returns
  // 0. The default texts vary blanks, quotes, a length beyond the buffer, and null against empty,
  // since a default goes through the store's handling as well.
  compareReads({
      {"no file", std::nullopt, {{kSection, "Inverted", "1", 5}, {kSection, "MinHue", "0.0", 32}}},
      {"empty file", "", {{kSection, "Inverted", "1", 5}}},
      {"other section only",
       "[Other]\r\nInverted=0\r\n",
       {{kSection, "Inverted", "1", 5}, {"Other", "Inverted", "1", 5}}},
      {"key missing",
       "[Velquorandine]\r\nEnhance=1\r\n",
       {{kSection, "Inverted", "1", 5}, {kSection, "Enhance", "0", 5}}},
      {"empty values",
       "[Velquorandine]\r\nInverted=\r\nMinHue=   \r\nMaxHue =\r\n",
       {{kSection, "Inverted", "1", 5},
        {kSection, "MinHue", "0.0", 32},
        {kSection, "MaxHue", "5.0", 32}}},
      {"key line without '='",
       "[Velquorandine]\r\nInverted\r\nEnhance 1\r\n",
       {{kSection, "Inverted", "1", 5}, {kSection, "Enhance", "0", 5}}},
      {"default texts",
       "[Velquorandine]\r\n",
       {{kSection, "a", "  padded  ", 32},
        {kSection, "b", "long default text", 5},
        {kSection, "c", "", 5},
        {kSection, "d", nullptr, 5},
        {kSection, "e", "\ttabbed\t", 32},
        {kSection, "f", "  ", 32},
        {kSection, "g", "\"quoted\"  ", 32},
        {kSection, "h", "'1'", 5}}},
  });
}

TEST_F(ProfileStores, DuplicatesAndCase) {
  // The default "7" is neither of the values in the files, so the result tells the first
  // duplicate, the last one and the default apart. Enhance stands only in the second
  // [Velquorandine], which shows whether the search goes on there when the first section of that
  // name lacks the key.
  compareReads({
      {"duplicate keys",
       "[Velquorandine]\r\nInverted=0\r\nInverted=1\r\n",
       {{kSection, "Inverted", "7", 5}}},
      {"duplicate sections",
       "[Velquorandine]\r\nInverted=0\r\n[Other]\r\nx=1\r\n[Velquorandine]\r\nInverted=1\r\n"
       "Enhance=1\r\n",
       {{kSection, "Inverted", "7", 5}, {kSection, "Enhance", "7", 5}}},
      {"case of section and key",
       "[VELQUORANDINE]\r\ninverted=0\r\nMINHUE=2.5\r\n",
       {{kSection, "Inverted", "1", 5},
        {kSection, "MinHue", "0.0", 32},
        {"velquorandine", "INVERTED", "1", 5}}},
  });
}

TEST_F(ProfileStores, SpacesAroundNames) {
  // The section name "" asks for keys outside any named section, which is where keys end up after
  // a line that only looks like a section. The literal with \x1A is split before the 0 because a
  // hex escape takes all hex digits that follow; unsplit, it would be a different character.
  compareReads({
      {"spaces around '='",
       "[Velquorandine]\r\nInverted = 0\r\nEnhance\t=\t1\t\r\n  MinHue=  2.5  \r\n",
       {{kSection, "Inverted", "1", 5},
        {kSection, "Enhance", "0", 5},
        {kSection, "MinHue", "0.0", 32}}},
      {"spaces around the section line",
       "  [Velquorandine]  \r\nInverted=0\r\n",
       {{kSection, "Inverted", "1", 5}}},
      {"spaces inside the brackets",
       "[ Velquorandine ]\r\nInverted=0\r\n",
       {{kSection, "Inverted", "1", 5}}},
      {"spaces around the names asked for",
       "[Velquorandine]\r\nInverted=0\r\n",
       {{" Velquorandine ", " Inverted ", "1", 5}}},
      {"text after the section's ']'",
       "[Velquorandine] settings\r\nInverted=0\r\n",
       {{kSection, "Inverted", "1", 5}}},
      {"section line without ']'",
       "[Velquorandine\r\nInverted=0\r\n",
       {{kSection, "Inverted", "1", 5}, {"", "Inverted", "1", 5}}},
      {"key line starting with '['",
       "[Velquorandine=1\r\n[Velquorandine]\r\n",
       {{"", "[Velquorandine", "0", 5}, {kSection, "[Velquorandine", "0", 5}}},
      {"']' inside a section name",
       "[Odd]Name]\r\nx=1\r\n[Velquorandine]x]\r\nInverted=0\r\n",
       {{"Odd]Name", "x", "0", 5},
        {"Odd", "x", "0", 5},
        {kSection, "Inverted", "1", 5},
        {"Velquorandine]x", "Inverted", "1", 5}}},
      {"empty section name",
       "[]\r\nInverted=0\r\n[Velquorandine]\r\n",
       {{"", "Inverted", "1", 5}, {kSection, "Inverted", "1", 5}}},
      {"end-of-file characters count as blanks",
       "\x1A[Velquorandine]\x1A\r\nInverted\x1A=\x1A"
       "0\x1A\r\n\x1A",
       {{kSection, "Inverted", "1", 5}, {"Velquorandine\x1A", "\x1AInverted", "1", 5}}},
      {"key with spaces inside",
       "[Velquorandine]\r\nMin Hue=2\r\n",
       {{kSection, "Min Hue", "", 32}}},
      {"empty key name", "[Velquorandine]\r\n=5\r\n", {{kSection, "", "none", 32}}},
  });
}

TEST_F(ProfileStores, QuotedValues) {
  // The lone quote in d= is the first and the last character of its value at once, so it tests
  // that one character is not taken for a pair. For c and d the default is "-", which tells an
  // empty value from a missing one.
  compareReads({
      {"double and single quotes",
       "[Velquorandine]\r\nMinHue=\"2.5\"\r\nMaxHue='4'\r\n",
       {{kSection, "MinHue", "0.0", 32}, {kSection, "MaxHue", "5.0", 32}}},
      {"quotes kept inside",
       "[Velquorandine]\r\na=\" spaced \"\r\nb=\"x\"y\"\r\nc=\"\"\r\nd=\"\r\n",
       {{kSection, "a", "", 32},
        {kSection, "b", "", 32},
        {kSection, "c", "-", 32},
        {kSection, "d", "-", 32}}},
      {"unmatched quotes",
       "[Velquorandine]\r\na=\"open\r\nb=close\"\r\nc='mixed\"\r\n",
       {{kSection, "a", "", 32}, {kSection, "b", "", 32}, {kSection, "c", "", 32}}},
      {"spaces outside the quotes",
       "[Velquorandine]\r\na=  \"2.5\"  \r\n",
       {{kSection, "a", "", 32}}},
  });
}

TEST_F(ProfileStores, CommentsAndOtherLines) {
  // Names such as ";Inverted" and "#Inverted" are also asked for as keys, to compare which of
  // these lines a store passes over and which it treats as ordinary key lines.
  compareReads({
      {"comment lines",
       "; settings\r\n[Velquorandine]\r\n;Inverted=0\r\n  ; Enhance=1\r\nInverted=2\r\n",
       {{kSection, "Inverted", "1", 5},
        {kSection, "Enhance", "0", 5},
        {kSection, ";Inverted", "-", 5}}},
      {"';' inside a value",
       "[Velquorandine]\r\nMinHue=2.5 ; hue\r\n",
       {{kSection, "MinHue", "0.0", 32}}},
      {"'#' lines",
       "[Velquorandine]\r\n#Inverted=0\r\n",
       {{kSection, "Inverted", "1", 5}, {kSection, "#Inverted", "-", 5}}},
      {"keys before any section",
       "Inverted=0\r\n[Velquorandine]\r\nEnhance=1\r\n",
       {{kSection, "Inverted", "1", 5}, {"", "Inverted", "1", 5}}},
  });
}

TEST_F(ProfileStores, LineEndingsAndByteOrderMark) {
  // In "CR alone" no LF occurs in the whole file, so the CRs themselves end the lines. The case
  // without a final line end puts a value against the end of the file, where a reader that looks
  // for a line end would miss it or run too far.
  compareReads({
      {"LF",
       "[Velquorandine]\nInverted=0\nEnhance=1\n",
       {{kSection, "Inverted", "1", 5}, {kSection, "Enhance", "0", 5}}},
      {"CR LF",
       "[Velquorandine]\r\nInverted=0\r\nEnhance=1\r\n",
       {{kSection, "Inverted", "1", 5}, {kSection, "Enhance", "0", 5}}},
      {"mixed",
       "[Velquorandine]\nInverted=0\r\nEnhance=1\n",
       {{kSection, "Inverted", "1", 5}, {kSection, "Enhance", "0", 5}}},
      {"CR alone",
       "[Velquorandine]\rInverted=0\rEnhance=1\r",
       {{kSection, "Inverted", "1", 5}, {kSection, "Enhance", "0", 5}}},
      {"no final line end",
       "[Velquorandine]\r\nInverted=0\r\nMinHue=2.5",
       {{kSection, "Inverted", "1", 5}, {kSection, "MinHue", "0.0", 32}}},
      {"UTF-8 byte-order mark",
       "\xEF\xBB\xBF[Velquorandine]\r\nInverted=0\r\n",
       {{kSection, "Inverted", "1", 5}}},
      {"byte-order mark before a key",
       "\xEF\xBB\xBFInverted=0\r\n[Velquorandine]\r\n",
       {{"", "Inverted", "1", 5}}},
      {"blank lines",
       "\r\n\r\n[Velquorandine]\r\n\r\nInverted=0\r\n\r\n",
       {{kSection, "Inverted", "1", 5}}},
  });
}

TEST_F(ProfileStores, ValuesLongerThanTheReadLimit) {
  // Size 5 leaves four characters and size 32 leaves 31, so 1234 and the 31-digit MaxHue just fit,
  // while 12345 and the 37-character MinHue do not. With quotes the order matters: cutting before
  // removing them would lose more of the text than cutting after. Size 1 has room for the
  // terminator alone. A quoted text that fills the buffer exactly has a test of its own,
  // QuotedValueThatFillsTheBuffer.
  compareReads({
      {"integers",
       "[Velquorandine]\r\nInverted=12345\r\nEnhance=1234\r\nColouredHighs=-12345\r\n",
       {{kSection, "Inverted", "1", 5},
        {kSection, "Enhance", "0", 5},
        {kSection, "ColouredHighs", "0", 5}}},
      {"reals",
       "[Velquorandine]\r\nMinHue=0.12345678901234567890123456789012345\r\n"
       "MaxHue=1234567890123456789012345678901\r\n",
       {{kSection, "MinHue", "0.0", 32}, {kSection, "MaxHue", "5.0", 32}}},
      {"quoted, longer than the buffer",
       "[Velquorandine]\r\nInverted=\"12345\"\r\nMinHue=\"0."
       "123456789012345678901234567890123\"\r\n",
       {{kSection, "Inverted", "1", 5}, {kSection, "MinHue", "0.0", 32}}},
      {"quoted, one shorter than the buffer",
       "[Velquorandine]\r\nInverted=\"123\"\r\n",
       {{kSection, "Inverted", "1", 5}}},
      {"tiny buffers",
       "[Velquorandine]\r\nInverted=12345\r\n",
       {{kSection, "Inverted", "1", 1},
        {kSection, "Inverted", "1", 2},
        {kSection, "Missing", "789", 1},
        {kSection, "Missing", "789", 2}}},
  });
}

// Bytes of `text` in UTF-16, little-endian or big-endian, each byte of `text` one code unit.
std::string utf16(std::string_view text, bool bigEndian = false) {
  // A byte above 0x7F becomes the code unit of the same number, so "\xE9" gives U+00E9; UTF-8 in
  // `text` is not decoded.
  std::string bytes;
  for (const char c : text) {
    const char pair[2] = {bigEndian ? '\0' : c, bigEndian ? c : '\0'};
    // The length is passed because one byte of the pair is usually NUL, at which a plain append
    // would stop. 'A' gives 41 00, or 00 41 when big-endian.
    bytes.append(pair, 2);
  }
  return bytes;
}

// U+FEFF in the two byte orders. utf16() adds no mark, so the cases put one in front where they
// want it.
const std::string kLittleMark = "\xFF\xFE";
const std::string kBigMark = "\xFE\xFF";
const std::string kFourValues = "[Velquorandine]\r\nEnhance=1\r\nMaxHue=4\r\nBrightness=0.5\r\n"
                                "Inverted=0\r\n";

// The module's four keys that kFourValues sets, and one it leaves.
std::vector<Read> fourReads() {
  // Each of the first four defaults differs from the value in kFourValues, so a file that was not
  // understood shows up as defaults. Saturation is absent there and must give its default even
  // when the rest is read.
  return {{kSection, "Enhance", "0", 5},
          {kSection, "MaxHue", "5.0", 32},
          {kSection, "Brightness", "0.75", 32},
          {kSection, "Inverted", "1", 5},
          {kSection, "Saturation", "1.0", 32}};
}

TEST_F(ProfileStores, Utf16Files) {
  // utf16("\xEF\xBB\xBF") is three ordinary characters here, not a mark, and a second FF FE is a
  // character of the text before the '['. The single "x" at the end is half a code unit, which
  // must neither spoil the value before it nor be read beyond the end.
  compareReads({
      {"UTF-16LE with a byte-order mark", kLittleMark + utf16(kFourValues), fourReads()},
      {"UTF-16BE with a byte-order mark", kBigMark + utf16(kFourValues, true), fourReads()},
      {"UTF-16LE without a byte-order mark", utf16(kFourValues), fourReads()},
      {"UTF-16LE, LF alone", kLittleMark + utf16("[Velquorandine]\nEnhance=1\nMaxHue=4\n"),
       fourReads()},
      {"UTF-16LE, CR alone", kLittleMark + utf16("[Velquorandine]\rEnhance=1\rMaxHue=4\r"),
       fourReads()},
      {"UTF-16LE, an odd byte at the end", kLittleMark + utf16(kFourValues) + "x", fourReads()},
      {"UTF-16LE, an odd byte after a value",
       kLittleMark + utf16("[Velquorandine]\r\nEnhance=1") + "x", fourReads()},
      {"UTF-16LE, the mark alone", kLittleMark, fourReads()},
      {"UTF-16LE, a mark and a UTF-8 mark",
       kLittleMark + utf16("\xEF\xBB\xBF") + utf16(kFourValues), fourReads()},
      {"UTF-16LE, a second mark", kLittleMark + kLittleMark + utf16(kFourValues), fourReads()},
      {"UTF-16LE, a NUL code unit in a value",
       kLittleMark + utf16("[Velquorandine]\r\nEnhance=1") + std::string(2, '\0') +
           utf16("5\r\nMaxHue=4\r\n"),
       fourReads()},
  });
}

TEST_F(ProfileStores, NulBytes) {
  using namespace std::string_literals;
  // The s suffix keeps the NULs; without it each text would end at its first one. Some literals
  // are split after \0 because an octal escape takes up to three octal digits, so "\05" would be
  // one character instead of a NUL and a 5. The case with every other byte NUL has the same bytes
  // as utf16() gives, but no mark to announce them.
  compareReads({
      {"a NUL in a value",
       "[Velquorandine]\r\nMaxHue=3\0"
       "5\r\nEnhance=1\r\n"s,
       fourReads()},
      {"a NUL starting a value",
       "[Velquorandine]\r\nMaxHue=\0"
       "3\r\nEnhance=1\r\n"s,
       fourReads()},
      {"a NUL in a key", "[Velquorandine]\r\nMax\0Hue=3\r\nEnhance=1\r\n"s, fourReads()},
      {"a NUL after a key", "[Velquorandine]\r\nMaxHue\0=3\r\nEnhance=1\r\n"s, fourReads()},
      {"a NUL in the section name", "[Velquo\0randine]\r\nMaxHue=3\r\nEnhance=1\r\n"s, fourReads()},
      {"a NUL after the section line", "[Velquorandine]\0\r\nMaxHue=3\r\nEnhance=1\r\n"s,
       fourReads()},
      {"a line of NULs", "[Velquorandine]\r\n\0\0\0\0\r\nMaxHue=3\r\nEnhance=1\r\n"s, fourReads()},
      {"a NUL at the start", "\0[Velquorandine]\r\nMaxHue=3\r\nEnhance=1\r\n"s, fourReads()},
      {"NULs between the lines", "[Velquorandine]\r\n\0MaxHue=3\r\n\0Enhance=1\r\n"s, fourReads()},
      {"every other byte NUL, no mark",
       "[\0V\0e\0l\0q\0u\0o\0r\0a\0n\0d\0i\0n\0e\0]\0\r\0\n\0"
       "M\0a\0x\0H\0u\0e\0=\0"
       "3\0\r\0\n\0"s,
       fourReads()},
      {"a NUL after the UTF-8 mark", "\xEF\xBB\xBF\0[Velquorandine]\r\nMaxHue=3\r\n"s, fourReads()},
      {"a NUL before the line end", "[Velquorandine]\r\nMaxHue=3\0\r\nEnhance=1\0\r\n"s,
       fourReads()},
      {"a NUL as the last byte", "[Velquorandine]\r\nMaxHue=3\r\nEnhance=1\0"s, fourReads()},
      {"a NUL after a quoted value", "[Velquorandine]\r\nMaxHue=\"3\"\0x\r\nEnhance='1'\0\r\n"s,
       fourReads()},
      {"a NUL inside quotes", "[Velquorandine]\r\nMaxHue=\"3\0\"\r\nEnhance='1\0'x\r\n"s,
       fourReads()},
      {"a NUL closing the section name", "[Velquorandine\0]\r\nMaxHue=3\r\n"s, fourReads()},
      {"a NUL and text after the section name", "[Velquorandine\0junk]\r\nMaxHue=3\r\n"s,
       fourReads()},
      {"a NUL and text after a key", "[Velquorandine]\r\nMaxHue\0junk=3\r\nEnhance \0=1\r\n"s,
       fourReads()},
      {"a NUL and spaces before the value", "[Velquorandine]\r\nMaxHue= \0 3\r\n"s, fourReads()},
  });
}

TEST_F(ProfileStores, OtherOddBytes) {
  // Half a UTF-8 mark is no mark, so its two bytes belong to the first line and stand before the
  // '['. The A0 bytes compare whether a store counts a no-break space as a blank to trim.
  compareReads({
      {"bytes above 0x7F in a key", "[Velquorandine]\r\nMax\xE9Hue=3\r\nEnhance=1\r\n",
       fourReads()},
      {"bytes above 0x7F in a value", "[Velquorandine]\r\nMaxHue=3\xE9\r\nEnhance=1\r\n",
       fourReads()},
      {"a UTF-8 mark not at the start", "[Velquorandine]\r\n\xEF\xBB\xBFMaxHue=3\r\n", fourReads()},
      {"half a UTF-8 mark", "\xEF\xBB[Velquorandine]\r\nMaxHue=3\r\n", fourReads()},
      {"no-break spaces around a value",
       "[Velquorandine]\r\nMaxHue=\xA0"
       "3\xA0\r\n",
       fourReads()},
  });
}

// ---- writing --------------------------------------------------------------------------------

TEST_F(ProfileStores, WritesToNewAndEmptyFiles) {
  // A missing and an empty file both take the byte-for-byte comparison, so these cases fix the
  // exact text of a new file: the section line, the order of the keys and the line ends.
  compareWrites({
      {"no file", std::nullopt, {{kSection, "Inverted", "1"}}},
      {"empty file", "", {{kSection, "Inverted", "1"}, {kSection, "MinHue", "0.000000"}}},
      {"the module's seven keys",
       std::nullopt,
       {{kSection, "Inverted", "1"},
        {kSection, "Enhance", "0"},
        {kSection, "ColouredHighs", "0"},
        {kSection, "MinHue", "0.000000"},
        {kSection, "MaxHue", "5.000000"},
        {kSection, "Brightness", "0.750000"},
        {kSection, "Saturation", "1.000000"}}},
  });
}

TEST_F(ProfileStores, AddsKeysAndSections) {
  // The position of a new line is what counts here, and it shows in either form of comparison,
  // since systemLayout keeps the order of the lines. For the section name "" the new key must go
  // before the first section line; put at the end of the file it would belong to [Velquorandine].
  compareWrites({
      {"key added to the section",
       "[Velquorandine]\r\nInverted=1\r\n[Other]\r\nx=1\r\n",
       {{kSection, "Enhance", "1"}}},
      {"section added at the end", "[Other]\r\nx=1\r\n", {{kSection, "Enhance", "1"}}},
      {"empty section", "[Velquorandine]\r\n[Other]\r\nx=1\r\n", {{kSection, "Enhance", "1"}}},
      {"after comments and other lines at the section's end",
       "[Velquorandine]\r\nInverted=1\r\n; the next section\r\nloose line\r\n[Other]\r\n",
       {{kSection, "Enhance", "1"}}},
      {"blank lines before the next section",
       "[Velquorandine]\nInverted=1\n\n\n[Other]\nx=1\n",
       {{kSection, "Enhance", "1"}}},
      {"into the first of duplicate sections",
       "[Velquorandine]\r\nInverted=1\r\n[Velquorandine]\r\nEnhance=0\r\n",
       {{kSection, "Enhance", "1"}}},
      {"section named in another case",
       "[VELQUORANDINE]\r\nInverted=1\r\n",
       {{kSection, "Enhance", "1"}}},
      {"keys before any section",
       "Loose=1\r\n[Velquorandine]\r\nInverted=1\r\n",
       {{"", "Other", "2"}, {"", "Loose", "3"}}},
      {"no section yet, keys before it", "[Velquorandine]\r\nInverted=1\r\n", {{"", "Other", "2"}}},
      {"a section line without ']' is no section",
       "[Velquorandine\r\nInverted=1\r\n",
       {{kSection, "Enhance", "1"}}},
  });
}

TEST_F(ProfileStores, ReplacesValues) {
  // With a key named in another case, the byte comparison also settles whose spelling stays in the
  // file. The last case writes Inverted twice, 1 to 0 and back, with an added key between, so each
  // save must find the line that an earlier one changed.
  compareWrites({
      {"value replaced",
       "[Velquorandine]\r\nInverted=1\r\nEnhance=0\r\n",
       {{kSection, "Inverted", "0"}}},
      {"key named in another case",
       "[Velquorandine]\r\nINVERTED=1\r\n",
       {{kSection, "inverted", "0"}}},
      {"first of duplicate keys",
       "[Velquorandine]\r\nInverted=1\r\nInverted=2\r\n",
       {{kSection, "Inverted", "0"}}},
      {"spaces around '='",
       "[Velquorandine]\r\n  Inverted = 1  \r\nEnhance=0\r\n",
       {{kSection, "Inverted", "0"}}},
      {"quoted value", "[Velquorandine]\r\nMinHue=\"2.5\"\r\n", {{kSection, "MinHue", "3.000000"}}},
      {"empty value", "[Velquorandine]\r\nMinHue=\r\n", {{kSection, "MinHue", "3.000000"}}},
      {"to an empty value", "[Velquorandine]\r\nMinHue=1\r\n", {{kSection, "MinHue", ""}}},
      {"the same value again", "[Velquorandine]\nInverted = 1\n\n", {{kSection, "Inverted", "1"}}},
      {"same value, other quotes",
       "[Velquorandine]\nInverted=\"1\"\n",
       {{kSection, "Inverted", "1"}}},
      {"several writes in turn",
       "[Velquorandine]\r\nInverted=1\r\n",
       {{kSection, "Inverted", "0"},
        {kSection, "Enhance", "1"},
        {kSection, "Inverted", "1"},
        {"Other", "x", "y"}}},
  });
}

TEST_F(ProfileStores, WritesKeepLineEndingsAndByteOrderMark) {
  // Only the CR LF file and the one with the byte-order mark are compared byte for byte; the
  // others go through systemLayout. A key glued to an unfinished last line would still show there:
  // "Inverted=1Enhance=1" stays one line, with another value for Inverted.
  compareWrites({
      {"LF", "[Velquorandine]\nInverted=1\n", {{kSection, "Enhance", "1"}, {"Other", "x", "1"}}},
      {"CR LF",
       "[Velquorandine]\r\nInverted=1\r\n",
       {{kSection, "Enhance", "1"}, {"Other", "x", "1"}}},
      {"CR alone", "[Velquorandine]\rInverted=1\r", {{kSection, "Enhance", "1"}}},
      {"no final line end, key added",
       "[Velquorandine]\r\nInverted=1",
       {{kSection, "Enhance", "1"}}},
      {"no final line end, section added", "[Other]\r\nx=1", {{kSection, "Enhance", "1"}}},
      {"no final line end, value replaced",
       "[Velquorandine]\r\nInverted=1",
       {{kSection, "Inverted", "0"}}},
      {"byte-order mark",
       "\xEF\xBB\xBF[Velquorandine]\r\nInverted=1\r\n",
       {{kSection, "Inverted", "0"}, {kSection, "Enhance", "1"}, {"Other", "x", "1"}}},
  });
}

TEST_F(ProfileStores, NamesAndValuesAsGiven) {
  // All these files start in the system's layout, so blanks and quotes must be written exactly as
  // the system writes them. "[Inverted" is accepted as a key because its line, "[Inverted=1", has
  // no ']' and so is no section line.
  compareWrites({
      {"spaces around the names",
       "[Velquorandine]\r\nInverted=1\r\n",
       {{" Velquorandine ", " Inverted ", "0"}, {" Other ", " Key ", "1"}}},
      {"spaces around the value", "[Velquorandine]\r\n", {{kSection, "MinHue", "  2.5  "}}},
      {"quotes in the value", "[Velquorandine]\r\n", {{kSection, "MinHue", "\"2.5\""}}},
      {"';' and '#' starting a key",
       "[Velquorandine]\r\n",
       {{kSection, ";Inverted", "0"}, {kSection, "#Enhance", "1"}}},
      {"']' in a section name", "[Velquorandine]\r\n", {{"Odd]Name", "x", "1"}}},
      {"'[' starting a key", "[Velquorandine]\r\n", {{kSection, "[Inverted", "1"}}},
  });
}

// ---- differences kept on purpose ------------------------------------------------------------

// A quoted value whose text between the quotes fills the buffer exactly: we give all of it, as a
// value cut to the buffer should read. Wine's profile functions lose its last character then
// (and only then), a fault of the emulation; on Windows the two agree.
TEST_F(ProfileStores, QuotedValueThatFillsTheBuffer) {
  // `value` is the text in the file with its quotes, and `expected` is what stands between them,
  // exactly size - 1 characters: 4 for size 5, 31 for size 32. `wineGives` is the same text one
  // character shorter.
  struct Case {
    const char *value;
    uint32_t size;
    const char *expected;
    const char *wineGives;
  };
  const Case cases[] = {
      {"\"1234\"", 5, "1234", "123"},
      {"'1234'", 5, "1234", "123"},
      {"\"0.12345678901234567890123456789\"", 32, "0.12345678901234567890123456789",
       "0.1234567890123456789012345678"},
  };
  for (const Case &c : cases) {
    const std::optional<std::string> text = std::string("[Velquorandine]\r\nk=") + c.value + "\r\n";
    const ReadResult ours =
        readWith(vq::kIniFileStore, kSection, "k", "", c.size, fileWith(text, "ours"));
    const ReadResult system =
        readWith(vq::kWindowsProfileStore, kSection, "k", "", c.size, fileWith(text, "system"));
    EXPECT_EQ(ours.text, c.expected) << c.value;
    // The count leaves out the terminator: 4 for "1234" in a buffer of 5.
    EXPECT_EQ(ours.count, std::string_view(c.expected).size()) << c.value;
    // Either reading is accepted, so the test passes on Windows and under Wine. The system's count
    // is not checked, since it may differ with the text.
    EXPECT_TRUE(system.text == c.expected || system.text == c.wineGives)
        << c.value << ": the system read \"" << system.text << "\"";
  }
}

// Characters outside ASCII: we give the bytes of the file as they are, and a UTF-16 file's
// characters as UTF-8, the same on every system. The system's functions give them in the ANSI
// code page of the machine (here Windows-1252): é as E9, a malformed UTF-8 byte as '?', and a
// character the code page lacks by a "best fit" (the ideographic space as a space). None of our
// keys or numbers has such a character; a value that has one reads as the same number both ways,
// but for the best fit, which turns a character that is no blank into a blank.
TEST_F(ProfileStores, CharactersOutsideAsciiAsUtf8) {
  using namespace std::string_literals;
  // `file` is a std::string because the UTF-16 texts contain NULs; the other members are plain C
  // strings and must not. The texts in `system` hold where the ANSI code page is Windows-1252.
  struct Case {
    const char *what;
    std::string file;
    const char *key;
    const char *ours;
    const char *system;
  };
  // Characters beyond one byte are spelled out as little-endian code units: E9 00 34 00 is é and
  // the digit 4, and 00 30 is U+3000, the ideographic space, whose UTF-8 form is E3 80 80.
  const Case cases[] = {
      {"é in a UTF-16 value",
       kLittleMark + utf16("[Velquorandine]\r\nMaxHue=") + "\xE9\x00\x34\x00"s + utf16("\r\n"),
       "MaxHue",
       "\xC3\xA9"
       "4",
       "\xE9"
       "4"},
      {"a no-break space in a UTF-16 value",
       kLittleMark + utf16("[Velquorandine]\r\nMaxHue=\xA0"
                           "3\r\n"),
       "MaxHue",
       "\xC2\xA0"
       "3",
       "\xA0"
       "3"},
      {"a no-break space in UTF-8",
       "\xEF\xBB\xBF[Velquorandine]\r\nMaxHue=\xC2\xA0"
       "3\r\n",
       "MaxHue",
       "\xC2\xA0"
       "3",
       "\xA0"
       "3"},
      {"malformed UTF-8 after a UTF-8 mark", "\xEF\xBB\xBF[Velquorandine]\r\nMaxHue=3\xFF\r\n",
       "MaxHue", "3\xFF", "3?"},
      {"an ideographic space in a UTF-16 value",
       kLittleMark + utf16("[Velquorandine]\r\nEnhance=") + "\x00\x30"s + utf16("1\r\n"), "Enhance",
       "\xE3\x80\x80"
       "1",
       " 1"},
  };
  for (const Case &c : cases) {
    const ReadResult ours =
        readWith(vq::kIniFileStore, kSection, c.key, "-", 32, fileWith(c.file, "ours"));
    const ReadResult system =
        readWith(vq::kWindowsProfileStore, kSection, c.key, "-", 32, fileWith(c.file, "system"));
    // Each store is held to its own fixed text instead of to the other's, because here the two are
    // meant to differ.
    EXPECT_EQ(visible(ours.text), visible(c.ours)) << c.what;
    EXPECT_EQ(visible(system.text), visible(c.system)) << c.what;
  }
}

// A UTF-16 file stays UTF-16 through a save, in both stores, and reads back alike.
TEST_F(ProfileStores, SavesKeepUtf16) {
  // The first two files have the section, so Enhance is replaced and MaxHue added; the third lacks
  // it, so a whole section must be added in UTF-16.
  const std::string files16[] = {
      kLittleMark + utf16("[Velquorandine]\r\nEnhance=0\r\n[Other]\r\nx=1\r\n"),
      kBigMark + utf16("[Velquorandine]\r\nEnhance=0\r\n"),
      kLittleMark + utf16("[Other]\r\nx=1\r\n"),
  };
  for (const std::string &file : files16) {
    const std::string ours = fileWith(file, "ours");
    const std::string system = fileWith(file, "system");
    for (const Write &w :
         {Write{kSection, "Enhance", "1"}, Write{kSection, "MaxHue", "4.000000"}}) {
      EXPECT_TRUE(writeWith(vq::kIniFileStore, w.section, w.key, w.value, ours));
      EXPECT_TRUE(writeWith(vq::kWindowsProfileStore, w.section, w.key, w.value, system));
    }
    const std::string oursAfter = vq::testing::readFile(ours);
    const std::string systemAfter = vq::testing::readFile(system);
    // All three files start with a two-byte mark, and each store must leave that same mark, which
    // also fixes the byte order.
    EXPECT_EQ(visible(oursAfter.substr(0, 2)), visible(file.substr(0, 2))) << visible(file);
    EXPECT_EQ(visible(systemAfter.substr(0, 2)), visible(file.substr(0, 2))) << visible(file);
    // systemLayout works on single bytes, and in UTF-16 a NUL separates the CR from the LF and
    // follows or precedes each letter, so the files are decoded before they are compared.
    const auto text = [](const std::string &bytes) {
      return vq::ini::decodedText(bytes, vq::ini::encodingOf(bytes));
    };
    EXPECT_EQ(visible(systemLayout(text(oursAfter))), visible(systemLayout(text(systemAfter))))
        << visible(file);
    // The second file has no [Other], so there x gives the default "-" from both stores. The
    // default of Enhance is "0" while "1" was written, so a lost write cannot pass for a good one
    // if only one store loses it.
    for (const auto &[key, defaultText] :
         {std::pair{"Enhance", "0"}, std::pair{"MaxHue", "5.0"}, std::pair{"x", "-"}}) {
      const char *const section = std::string_view(key) == "x" ? "Other" : kSection;
      EXPECT_EQ(readWith(vq::kIniFileStore, section, key, defaultText, 32, ours),
                readWith(vq::kWindowsProfileStore, section, key, defaultText, 32, system))
          << key << " in " << visible(file);
    }
  }
}

// Writes that the system carries out but whose line would not read back as written: we refuse
// them and leave the file alone.
TEST_F(ProfileStores, RefusesWritesThatWouldNotReadBack) {
  const std::string text = "[Velquorandine]\r\nInverted=1\r\n";
  // The check has to look at the whole line, not at the key or the value alone: "[MinHue" is a
  // usable key and "]" a usable value, but together they make "[MinHue=]", which reads as a
  // section line.
  const Write cases[] = {
      {kSection, "Min=Hue", "1"},       // read back as key "Min", value "Hue=1"
      {kSection, "MinHue", "1\r\nx=2"}, // a second line
      {kSection, "Min\nHue", "1"},      {"Velquo\nrandine", "MinHue", "1"},
      {kSection, "[MinHue]", "1"}, // a section line
      {kSection, "[MinHue", "]"},
  };
  for (const Write &w : cases) {
    const std::string ours = fileWith(text, "ours");
    EXPECT_FALSE(writeWith(vq::kIniFileStore, w.section, w.key, w.value, ours))
        << visible(w.section) << " " << visible(w.key) << " " << visible(w.value);
    EXPECT_EQ(vq::testing::readFile(ours), text);

    const std::string system = fileWith(text, "system");
    // The system may refuse as well, and then there is nothing more to compare. If it writes, the
    // text read back must differ from the value, which shows that our refusal turns down no write
    // that would have worked. The default "<missing>" equals none of the values, and 64 bytes hold
    // each of them whole, so a difference never comes from a cut.
    if (writeWith(vq::kWindowsProfileStore, w.section, w.key, w.value, system)) {
      const ReadResult back =
          readWith(vq::kWindowsProfileStore, w.section, w.key, "<missing>", 64, system);
      EXPECT_NE(back.text, w.value)
          << "the system read back what it wrote for " << visible(w.key) << "=" << visible(w.value);
    }
  }
}

} // namespace
