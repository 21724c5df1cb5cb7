// The player kit's rules that stand apart from any front end: outside text as it is shown.
#include <gtest/gtest.h>

#include <string>

#include "playerkit/shown_text.h"

namespace {

using vq::host::shownText;

// Every control character is escaped, malformed UTF-8 byte by byte, and the rest passes; text
// already shown comes through unchanged, so that showing it twice does no harm.
TEST(ShownText, ControlCharactersAreEscapedAndTheRestPasses) {
  struct Case {
    const char *what;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain ASCII", "race1-jt.ogg", "race1-jt.ogg"},
      {"empty", "", ""},
      {"UTF-8 beyond ASCII", "Ch\xc3\xa2teau \xe2\x99\xab \xf0\x9f\x8e\xb5",
       "Ch\xc3\xa2teau \xe2\x99\xab \xf0\x9f\x8e\xb5"},
      {"a backslash stays", "a\\b", "a\\b"},
      {"line end, return, tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"an escape sequence that clears the screen", "\x1b[2Jsong", "\\x1b[2Jsong"},
      {"an escape sequence that retitles the window", "\x1b]0;owned\x07song",
       "\\x1b]0;owned\\x07song"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1 controls in UTF-8 (CSI)",
       "x\xc2\x9b"
       "2Jy",
       "x\\xc2\\x9b2Jy"},
      {"the first printable beyond C1", "\xc2\xa0", "\xc2\xa0"},
      {"a lone 8-bit CSI byte",
       "x\x9b"
       "2J",
       "x\\x9b2J"},
      {"a lone continuation byte", "a\x80z", "a\\x80z"},
      {"a lead byte followed by ASCII", "\xe2(z", "\\xe2(z"},
      {"a sequence cut short at the end", "ab\xe2\x99", "ab\\xe2\\x99"},
      {"an overlong form of '/'", "\xc0\xaf", "\\xc0\\xaf"},
      {"an overlong three-byte form", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"the last code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"bytes that never start a sequence", "\xf5\xff", "\\xf5\\xff"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shownText(c.text), c.shown);
    EXPECT_EQ(shownText(c.shown), c.shown);
  }
}

} // namespace
