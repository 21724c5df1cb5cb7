// The INI rules on text: finding a key's value in a section, and UTF-16 files read as UTF-8.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "settings/ini_text.h"
#include "settings/text_encoding.h"
#include "tests/support/text.h"

namespace {

using namespace std::string_literals;
using vq::testing::visible;

// ---- the INI store: look-up ---------------------------------------------------------------------

TEST(IniLookUp, Rules) {
  struct Case {
    const char *what;
    std::string text;
    std::string_view section;
    std::string_view key;
    std::optional<std::string_view> expected;
  };
  const std::nullopt_t missing = std::nullopt;
  const Case cases[] = {
      {"plain", "[S]\nk=v\n", "S", "k", "v"},
      {"section ignores ASCII case", "[velQUOrandine]\nInverted=0\n", "Velquorandine", "Inverted",
       "0"},
      {"key ignores ASCII case", "[S]\nINVERTED=0\n", "S", "inverted", "0"},
      {"only ASCII folds", "[S]\n\xC4k=1\n", "S", "\xE4k", missing},
      {"blanks around names and values", " \t[ S ]\t \n  k \t= \t v w \t\n", "S", "k", "v w"},
      {"blanks around the names asked for", "[S]\nk=v\n", " S\t", " k ", "v"},
      {"double quotes", "[S]\nk=\" a ; b \"\n", "S", "k", " a ; b "},
      {"single quotes", "[S]\nk='x'\n", "S", "k", "x"},
      {"quotes inside blanks", "[S]\nk=  'x'  \n", "S", "k", "x"},
      {"mismatched quotes stay", "[S]\nk=\"x'\n", "S", "k", "\"x'"},
      {"one pair only", "[S]\nk=\"\"x\"\"\n", "S", "k", "\"x\""},
      {"a lone quote stays", "[S]\nk=\"\n", "S", "k", "\""},
      {"empty quotes", "[S]\nk=''\n", "S", "k", ""},
      {"quotes not around the whole value", "[S]\nk=a\"b\"\n", "S", "k", "a\"b\""},
      {"no inline comments", "[S]\nk=1 ; note\n", "S", "k", "1 ; note"},
      {"';' lines are entries of their own name", "[S]\n;k=1\nk=2\n", "S", "k", "2"},
      {"a ';' entry found by its name", "[S]\n;k=1\nk=2\n", "S", ";k", "1"},
      {"';' after blanks", "[S]\n  ; k=1\n", "S", "k", missing},
      {"first of duplicate keys", "[S]\nk=1\nK=2\n", "S", "k", "1"},
      {"only the first of duplicate sections", "[S]\na=1\n[T]\n[s]\nk=2\n", "S", "k", missing},
      {"first section wins", "[S]\nk=1\n[S]\nk=2\n", "S", "k", "1"},
      {"byte-order mark skipped", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "1"},
      {"byte-order mark only at the start", "[S]\n\xEF\xBB\xBFk=1\n", "S", "k", missing},
      {"NUL ends a value",
       "[S]\nk=12\0"
       "34\n"s,
       "S", "k", "12"},
      {"NUL after the trim: blanks before it stay", "[S]\nk= 1 \0 x\n"s, "S", "k", "1 "},
      {"NUL inside quotes", "[S]\nk=\"1\0\"\n"s, "S", "k", "\"1"},
      {"NUL ends a key name", "[S]\nk\0x=1\n"s, "S", "k", "1"},
      {"NUL ends a section name", "[S\0x]\nk=1\n"s, "S", "k", "1"},
      {"NUL ends a name after the trim: blanks before it stay", "[S]\nk \0=1\n"s, "S", "k",
       missing},
      {"NUL ends a key without '='", "[S]\nk\0=\nk=2\n"s, "S", "k", ""},
      {"empty value", "[S]\nk=\nj=2\n", "S", "k", ""},
      {"blank value", "[S]\nk=  \t \n", "S", "k", ""},
      {"missing key", "[S]\nj=2\n", "S", "k", missing},
      {"missing section", "[T]\nk=2\n", "S", "k", missing},
      {"key before any section", "k=1\n[S]\n", "S", "k", missing},
      {"the section without a name", "k=1\n[S]\nj=2\n", "", "k", "1"},
      {"the section without a name ends at the first section", "k=1\n[S]\nj=2\n", "", "j", missing},
      {"key in a later section", "[T]\nk=1\n[S]\nk=2\n", "S", "k", "2"},
      {"CR LF lines", "[S]\r\nk=v\r\n", "S", "k", "v"},
      {"CR lines where no LF follows", "[S]\rk=v\rj=w", "S", "j", "w"},
      {"a CR before a later LF ends no line", "[S]\rk=v\nj=w\n", "S", "k", missing},
      {"no final line ending", "[S]\nk=v", "S", "k", "v"},
      {"an entry without '=' has no value", "[S]\nk\n", "S", "k", missing},
      {"and it is the first of its name", "[S]\nk\nk=2\n", "S", "k", missing},
      {"'=' inside the value", "[S]\nk=a=b\n", "S", "k", "a=b"},
      {"text after the closing bracket", "[S] junk\nk=1\n", "S", "k", "1"},
      {"'[' without ']' starts no section", "[S\nk=1\n", "S", "k", missing},
      {"its lines stay in the section above", "[S\nk=1\n", "", "k", "1"},
      {"'[' without ']' is an entry", "[S=1\n", "", "[S", "1"},
      {"the name runs to the last ']'", "[a]b] c\nk=1\n", "a]b", "k", "1"},
      {"empty section name", "[]\nk=1\n", "S", "k", missing},
      {"\"\" is the section before the first, not \"[]\"", "[]\nk=1\n", "", "k", missing},
      {"the end-of-file character is a blank",
       "\x1A[S]\nk\x1A=\x1A"
       "1\x1A\n",
       "S", "k", "1"},
      {"a prefix of the key is not the key", "[S]\nkey=1\n", "S", "k", missing},
      {"the key is not a prefix", "[S]\nk=1\n", "S", "key", missing},
      {"lone CR inside a value", "[S]\nk=a\rb\n", "S", "k", "a\rb"},
      {"empty text", "", "S", "k", missing},
  };
  for (const Case &c : cases) {
    const std::optional<std::string_view> found = vq::ini::findValue(c.text, c.section, c.key);
    EXPECT_EQ(found.has_value(), c.expected.has_value()) << c.what;
    if (found && c.expected) {
      EXPECT_EQ(*found, *c.expected) << c.what << ": \"" << visible(*found) << '"';
    }
  }
}

// UTF-16 files read as UTF-8 text after a UTF-8 mark, and go back to the same bytes.
TEST(TextEncoding, Utf16AsUtf8AndBack) {
  struct Case {
    const char *what;
    std::string bytes;
    vq::ini::Encoding encoding;
    std::string text;  // after the UTF-8 mark, for UTF-16
    std::string again; // encodedText(text), when not the bytes themselves
  };
  using vq::ini::Encoding;
  const Case cases[] = {
      {"plain bytes", "[S]\nk=1\n", Encoding::Bytes, "[S]\nk=1\n", ""},
      {"a UTF-8 mark is left to the INI rules", "\xEF\xBB\xBFk=1", Encoding::Bytes,
       "\xEF\xBB\xBFk=1", ""},
      {"little-endian",
       "\xFF\xFEk\0=\0"
       "1\0"s,
       Encoding::Utf16Little, "k=1", ""},
      {"big-endian",
       "\xFE\xFF\0k\0=\0"
       "1"s,
       Encoding::Utf16Big, "k=1", ""},
      {"the mark alone", "\xFF\xFE", Encoding::Utf16Little, "", ""},
      {"two and three bytes", "\xFF\xFE\xE9\0\xAC\x20"s, Encoding::Utf16Little,
       "\xC3\xA9\xE2\x82\xAC", ""},
      {"a surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, Encoding::Utf16Little, "\xF0\x9F\x98\x80",
       ""},
      {"a high surrogate alone", "\xFF\xFE\x3D\xD8k\0"s, Encoding::Utf16Little, "\xED\xA0\xBDk",
       ""},
      {"a low surrogate alone", "\xFF\xFE\x00\xDEk\0"s, Encoding::Utf16Little, "\xED\xB8\x80k", ""},
      {"a high surrogate at the end", "\xFF\xFEk\0\x3D\xD8"s, Encoding::Utf16Little,
       "k\xED\xA0\xBD", ""},
      {"a NUL code unit",
       "\xFF\xFE"
       "1\0\0\0"
       "2\0"s,
       Encoding::Utf16Little,
       "1\0"
       "2"s,
       ""},
      {"a second mark is a character", "\xFF\xFE\xFF\xFEk\0"s, Encoding::Utf16Little,
       "\xEF\xBB\xBFk", ""},
      {"an odd byte at the end is a code unit", "\xFF\xFEk\0x"s, Encoding::Utf16Little, "kx",
       "\xFF\xFEk\0x\0"s},
      {"big-endian, odd byte", "\xFE\xFF\0kx"s, Encoding::Utf16Big, "kx", "\xFE\xFF\0k\0x"s},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(vq::ini::encodingOf(c.bytes), c.encoding) << c.what;
    const std::string text = vq::ini::decodedText(c.bytes, c.encoding);
    const std::string expected = c.encoding == Encoding::Bytes ? c.text : "\xEF\xBB\xBF" + c.text;
    EXPECT_EQ(visible(text), visible(expected)) << c.what;
    EXPECT_EQ(visible(vq::ini::encodedText(text, c.encoding)),
              visible(c.again.empty() ? c.bytes : c.again))
        << c.what;
  }
}

} // namespace
