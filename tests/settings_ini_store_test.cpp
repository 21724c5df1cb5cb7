// The INI profile store on files: reads cut and fall back to the default, writes keep every
// other byte, the file's permissions, group and extended attributes, follow links, and leave the
// old file whole when the disk is full or the file size limit is reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include "settings/ini_store.h"
#include "settings/ini_text.h"
#include "tests/support/files.h"
#include "tests/support/text.h"
#if !defined(_WIN32)
#include "tests/support/child_process.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::string_view_literals;
using vq::testing::readFile;
using vq::testing::TempFolder;
using vq::testing::visible;
using vq::testing::writeFile;

// Reads one key through the INI store with a buffer of `bufferSize`.
std::string iniRead(const fs::path &path, const char *section, const char *key,
                    const char *defaultText = "<default>", uint32_t bufferSize = 256) {
  std::vector<char> buffer(bufferSize + 1, '#');
  const std::string file = path.string();
  const uint32_t length =
      vq::readIniValue(section, key, defaultText, buffer.data(), bufferSize, file.c_str());
  EXPECT_EQ(length, std::strlen(buffer.data())) << "the length reported is the length copied";
  return std::string(buffer.data());
}

TEST(IniStoreRead, CutsAfterTrimmingAndFallsBackToTheDefault) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  writeFile(file, "[S]\nk=  abcdef  \nq=\"abcdef\"\ne=\n");
  struct Case {
    const char *what;
    const char *key;
    const char *defaultText;
    uint32_t bufferSize;
    std::string_view expected;
  };
  const Case cases[] = {
      {"whole value", "k", "x", 32, "abcdef"},
      {"cut to size - 1", "k", "x", 4, "abc"},
      {"exactly fits", "k", "x", 7, "abcdef"},
      {"one short", "k", "x", 6, "abcde"},
      {"size 1 gives the empty text", "k", "x", 1, ""},
      {"quotes go before the cut", "q", "x", 4, "abc"},
      {"empty value, not the default", "e", "x", 32, ""},
      {"missing key gives the default", "m", "dflt", 32, "dflt"},
      {"the default is cut too", "m", "dflt", 3, "df"},
      {"trailing spaces of the default go", "m", "ab  ", 32, "ab"},
      {"only spaces", "m", "ab\t ", 32, "ab\t"},
      {"but never its first character", "m", "  ", 32, " "},
      {"quotes around the default go", "m", "'ab' ", 32, "ab"},
      {"a null default is empty", "m", nullptr, 32, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(iniRead(file, "S", c.key, c.defaultText, c.bufferSize), c.expected) << c.what;
  }

  // Size 0 writes nothing at all; null arguments give the default.
  char untouched[4] = {'#', '#', '#', '\0'};
  EXPECT_EQ(vq::readIniValue("S", "k", "x", untouched, 0, file.string().c_str()), 0u);
  EXPECT_STREQ(untouched, "###");
  EXPECT_EQ(vq::readIniValue("S", "k", "x", nullptr, 8, file.string().c_str()), 0u);
  char buffer[8];
  EXPECT_EQ(vq::readIniValue(nullptr, "k", "dflt", buffer, 8, file.string().c_str()), 4u);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(vq::readIniValue("S", nullptr, "dflt", buffer, 8, file.string().c_str()), 4u);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(vq::readIniValue("S", "k", "dflt", buffer, 8, nullptr), 4u);
  EXPECT_STREQ(buffer, "dflt");
}

// Whatever the bytes, reading finds what is there or falls back to the default, and never
// crashes or reads out of bounds (the sanitizer build checks the latter).
TEST(IniStoreRead, CopesWithAnyBytes) {
  TempFolder folder;
  std::mt19937 random(99);
  std::string junk(1 << 16, '\0');
  for (char &c : junk) {
    c = static_cast<char>(random());
  }
  // As long as a profile may be, nearly: a file larger than kMaxProfileBytes is not read.
  const std::string longLine(vq::kMaxProfileBytes - 64, 'x');
  struct Case {
    const char *what;
    std::string bytes;
    std::string_view expected; // for section S, key k, default "<default>"
  };
  const Case cases[] = {
      {"binary junk", junk, "<default>"},
      {"junk, then the key", junk + "\n[S]\nk=7\n", "7"},
      {"only NUL bytes", std::string(4096, '\0'), "<default>"},
      {"a 1 MB line before the key", "[S]\n" + longLine + "\nk=5\n", "5"},
      {"a 1 MB value", "[S]\nk=" + longLine + "\n", std::string_view(longLine).substr(0, 255)},
      {"a 1 MB line without a line ending", "[S]\nk=1\n" + longLine, "1"},
      {"a 1 MB section name", "[" + longLine + "]\nk=1\n", "<default>"},
      {"a file over the size limit", "[S]\nk=1\n" + longLine + "\n" + longLine, "<default>"},
      {"no final line ending", "[S]\nk=9", "9"},
      {"empty file", "", "<default>"},
      {"only a byte-order mark", "\xEF\xBB\xBF", "<default>"},
      {"only '['", "[", "<default>"},
      {"only '='", "=", "<default>"},
      {"only line endings", "\r\r\n\n\r", "<default>"},
  };
  for (const Case &c : cases) {
    const fs::path file = folder / "profile.ini";
    writeFile(file, c.bytes);
    EXPECT_EQ(iniRead(file, "S", "k"), c.expected) << c.what;
  }
}

// A long profile of CR line endings alone, and one where such lines follow the last LF: every
// line is found, the last as well as the first.
TEST(IniStoreRead, LongFilesOfCrLines) {
  constexpr int kLines = 60000; // 780 kB, within the size limit of a profile
  std::string crLines = "[S]\r";
  for (int i = 0; i < kLines; ++i) {
    crLines += "k" + std::to_string(i) + "=" + std::to_string(i) + "\r";
  }
  struct Case {
    const char *what;
    std::string text;
  };
  const Case cases[] = {
      {"CR lines alone", crLines},
      {"CR lines after the last LF", "[T]\r\nx=1\r\n" + crLines},
  };
  struct Look {
    const char *key;
    std::optional<std::string_view> expected;
  };
  const Look looks[] = {
      {"k0", "0"}, {"k1", "1"}, {"k12345", "12345"}, {"k59999", "59999"}, {"k60000", {}},
  };
  TempFolder folder;
  for (const Case &c : cases) {
    for (const Look &look : looks) {
      const std::optional<std::string_view> found = vq::ini::findValue(c.text, "S", look.key);
      EXPECT_EQ(found, look.expected) << c.what << ", " << look.key;
    }
    // through a file, and with a key added below the last line
    const fs::path file = folder / "long.ini";
    writeFile(file, c.text);
    EXPECT_EQ(iniRead(file, "S", "k59999"), "59999") << c.what;
    ASSERT_TRUE(vq::writeIniValue("S", "new", "7", file.string().c_str())) << c.what;
    const std::string after = readFile(file);
    EXPECT_EQ(after, c.text + "new=7\r") << c.what;
    EXPECT_EQ(vq::ini::findValue(after, "S", "new"), "7") << c.what;
    EXPECT_EQ(vq::ini::findValue(after, "S", "k0"), "0") << c.what;
    EXPECT_EQ(vq::ini::findValue(after, "S", "k59999"), "59999") << c.what;
  }
}

TEST(IniStoreRead, UnreadablePathsGiveTheDefault) {
  TempFolder folder;
  writeFile(folder / "file", "[S]\nk=1\n");
  fs::create_directory(folder / "sub");
  std::vector<fs::path> paths = {folder / "missing.ini", folder / "sub", folder / "file" / "x",
                                 folder / "missing" / "x.ini", ""};
#if !defined(_WIN32)
  // A FIFO would block an ordinary open until a writer comes; a device never ends.
  ASSERT_EQ(mkfifo((folder / "fifo").string().c_str(), 0600), 0);
  paths.push_back(folder / "fifo");
  paths.push_back("/dev/zero");
  if (geteuid() != 0) { // the super-user reads anything
    writeFile(folder / "locked", "[S]\nk=1\n");
    fs::permissions(folder / "locked", fs::perms::none);
    paths.push_back(folder / "locked");
  }
#endif
  for (const fs::path &path : paths) {
    EXPECT_EQ(iniRead(path, "S", "k"), "<default>") << path;
  }
}

// ---- the INI store: writing ---------------------------------------------------------------------

TEST(IniStoreWrite, Rules) {
  struct Case {
    const char *what;
    std::string before;
    std::string_view section;
    std::string_view key;
    std::string_view value;
    std::string after;
  };
  const Case cases[] = {
      {"new file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"value replaced in place, spacing kept", "[S]\r\n  K \t= \t old value \t\r\n", "S", "k", "v",
       "[S]\r\n  K \t= \t v \t\r\n"},
      {"empty value", "[S]\nk=\nx=1\n", "S", "k", "v", "[S]\nk=v\nx=1\n"},
      {"blank value", "[S]\nk=   \n", "S", "k", "v", "[S]\nk=v   \n"},
      {"the whole value goes, NUL and all", "[S]\nk=1\0junk\n"s, "S", "k", "v", "[S]\nk=v\n"},
      {"new key after the section's last line that is not blank", "[S]\na=1\n\n; c\n\n[T]\nb=2\n",
       "S", "k", "v", "[S]\na=1\n\n; c\nk=v\n\n[T]\nb=2\n"},
      {"new key after lines without '='", "[S]\na=1\nstray\n", "S", "k", "v",
       "[S]\na=1\nstray\nk=v\n"},
      {"new key in a section without lines", "[S]\n\n[T]\n", "S", "k", "v", "[S]\nk=v\n\n[T]\n"},
      {"an entry without '=' gets one", "[S]\n k \n", "S", "k", "v", "[S]\n k=v \n"},
      {"the section without a name", "; top\n\n[S]\n", "", "k", "v", "; top\nk=v\n\n[S]\n"},
      {"the section without a name, no lines yet", "\xEF\xBB\xBF[S]\n", " ", "k", "v",
       "\xEF\xBB\xBFk=v\n[S]\n"},
      {"new section at the end", "[T]\nb=2\n", "S", "k", "v", "[T]\nb=2\n[S]\nk=v\n"},
      {"keys before any section stay", "k=1\n[S]\n", "S", "k", "v", "k=1\n[S]\nk=v\n"},
      {"last line without a line ending, new key", "[S]\na=1", "S", "k", "v", "[S]\na=1\nk=v\n"},
      {"section line without a line ending", "[S]", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"last line without a line ending, new section", "[T]\nb=2", "S", "k", "v",
       "[T]\nb=2\n[S]\nk=v\n"},
      {"last line without a line ending, replaced", "[S]\nk=1", "S", "k", "v", "[S]\nk=v"},
      {"CR LF file, new section", "[T]\r\nb=2\r\n", "S", "k", "v", "[T]\r\nb=2\r\n[S]\r\nk=v\r\n"},
      {"CR LF file, new key", "[S]\r\na=1\r\n[T]\r\n", "S", "k", "v",
       "[S]\r\na=1\r\nk=v\r\n[T]\r\n"},
      {"CR LF file without a final ending", "[S]\r\na=1", "S", "k", "v", "[S]\r\na=1\r\nk=v\r\n"},
      {"the first line ending decides", "[S]\na=1\r\n", "S", "k", "v", "[S]\na=1\r\nk=v\n"},
      {"CR line endings", "[S]\ra=1", "S", "k", "v", "[S]\ra=1\rk=v\r"},
      {"byte-order mark kept", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "v", "\xEF\xBB\xBF[S]\nk=v\n"},
      {"only a byte-order mark", "\xEF\xBB\xBF", "S", "k", "v", "\xEF\xBB\xBF[S]\r\nk=v\r\n"},
      {"spelling of the file kept", "[s]\nK=1\n", "S", "k", "v", "[s]\nK=v\n"},
      {"first of duplicate sections", "[S]\na=1\n[S]\nk=2\n", "S", "k", "v",
       "[S]\na=1\nk=v\n[S]\nk=2\n"},
      {"first of duplicate keys", "[S]\nk=1\nk=2\n", "S", "k", "v", "[S]\nk=v\nk=2\n"},
      {"names written without their leading blanks", "", " S ", "\tk ", "v", "[S ]\r\nk =v\r\n"},
      {"the value too", "[S]\nk=1\n", "S", "k", " a;b ", "[S]\nk=a;b \n"},
      {"empty value written", "[S]\nk=1\n", "S", "k", "", "[S]\nk=\n"},
      // Lines that end with a CR alone after the last LF: new lines there end with CR too, since
      // an LF after them would join them into one line (and the key written would not read back).
      {"a final lone CR, new section", "[Other]\r\nx=1\r", "Velquorandine", "Inverted", "1",
       "[Other]\r\nx=1\r[Velquorandine]\rInverted=1\r"},
      {"a section of CR lines after CR LF lines, new key",
       "[Other]\r\nx=1\r\n[Velquorandine]\rMinHue=2\rMaxHue=3\r", "Velquorandine", "Enhance", "1",
       "[Other]\r\nx=1\r\n[Velquorandine]\rMinHue=2\rMaxHue=3\rEnhance=1\r"},
      {"CR lines after LF lines, new key", "[S]\na=1\r", "S", "k", "v", "[S]\na=1\rk=v\r"},
      {"CR lines after LF lines, new key in the middle", "[S]\na=1\rb=2\r[T]\rc=3\r", "S", "k", "v",
       "[S]\na=1\rb=2\rk=v\r[T]\rc=3\r"},
      {"CR lines, the last without a line ending", "[S]\na\rb=1", "S", "k", "v",
       "[S]\na\rb=1\rk=v\r"},
      {"a lone CR blank line at the end, new section", "[S]\r\nx=1\r\n\r", "T", "k", "v",
       "[S]\r\nx=1\r\n\r[T]\rk=v\r"},
      {"right after the last LF the file's own ending", "[S]\n[T]\rx=1\r", "S", "k", "v",
       "[S]\nk=v\n[T]\rx=1\r"},
      {"no CR after the last LF: the file's own ending", "[S]\r\na=1", "S", "k", "v",
       "[S]\r\na=1\r\nk=v\r\n"},
      {"a CR before a later LF ends no line", "[S]\rk=1\nj=2\n", "S", "k", "v",
       "[S]\rk=1\nj=2\nk=v\n"},
      {"replaced in place after the last LF", "[S]\r\nk=1\r", "S", "k", "v", "[S]\r\nk=v\r"},
      {"only CRs", "\r\r", "S", "k", "v", "\r\r[S]\rk=v\r"},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(vq::ini::canStore(c.section, c.key, c.value)) << c.what;
    const std::string after = vq::ini::storeValue(c.before, c.section, c.key, c.value);
    EXPECT_EQ(visible(after), visible(c.after)) << c.what;
    // what was written reads back (trimmed, as every value reads)
    const std::optional<std::string_view> back = vq::ini::findValue(after, c.section, c.key);
    ASSERT_TRUE(back.has_value()) << c.what;
    EXPECT_EQ(*back, c.value == " a;b " ? "a;b" : c.value) << c.what;
  }
}

TEST(IniStoreWrite, RefusesWhatWouldNotReadBack) {
  struct Case {
    std::string_view section;
    std::string_view key;
    std::string_view value;
    bool storable;
  };
  const Case cases[] = {
      {"S", "k", "v", true},
      {"S", "k", "", true},
      {"S", "k", "a=b;c[d]", true},
      {"", "k", "v", true},
      {"  ", "k", "v", true},
      {"S]", "k", "v", true},
      {"S", "", "v", true},
      {"S", " \t", "v", true},
      {"S", ";k", "v", true},
      {"S", "[k", "v", true},
      {"S", "k]", "v", true},
      {"S\n", "k", "v", false},
      {"S", "k=", "v", false},
      {"S", "[k]", "v", false},
      {"S", " [k", "v]", false},
      {"S", "k\rx", "v", false},
      {"S", "k", "a\nb", false},
      {"S", "k", "a\rb", false},
      {"S", "k\0x"sv, "v", false},
      {"S\0x"sv, "k", "v", false},
      {"S", "k", "1\0x"sv, true},
      // a key led by a byte-order mark, which reading skips on the first line (found by fuzzing)
      {"", "\xEF\xBB\xBFk", "v", false},
      {"S", " \xEF\xBB\xBF", "v", false},
      {"S", "k\xEF\xBB\xBF", "v", true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vq::ini::canStore(c.section, c.key, c.value), c.storable)
        << '[' << visible(c.section) << "] " << visible(c.key) << '=' << visible(c.value);
  }
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  writeFile(file, "[S]\nk=1\n");
  EXPECT_FALSE(vq::writeIniValue("S", "k", "a\nb", file.string().c_str()));
  EXPECT_FALSE(vq::writeIniValue(nullptr, "k", "v", file.string().c_str()));
  EXPECT_FALSE(vq::writeIniValue("S", nullptr, "v", file.string().c_str()));
  EXPECT_FALSE(vq::writeIniValue("S", "k", nullptr, file.string().c_str()));
  EXPECT_FALSE(vq::writeIniValue("S", "k", "v", nullptr));
  EXPECT_FALSE(vq::writeIniValue("", "\xEF\xBB\xBFk", "v", (folder / "new.ini").string().c_str()));
  EXPECT_EQ(readFile(file), "[S]\nk=1\n");
  EXPECT_EQ(folder.names(), (std::set<std::string>{"profile.ini"}));
}

TEST(IniStoreWrite, KeepsEveryOtherByte) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  std::mt19937 random(5);
  std::string junk;
  for (int i = 0; i < 3000; ++i) {
    const auto c = static_cast<char>(random());
    junk += c == '\n' || c == '\r' ? 'x' : c; // one long line of arbitrary bytes
  }
  const std::string before =
      "\xEF\xBB\xBF; the host's profile\r\n"
      "[Host]\r\nName = Player ; not a comment\r\nBlob=" +
      junk +
      "\r\n\r\n"
      "[Velquorandine]\r\n  MinHue = 1.5   \r\nMaxHue=4\r\n; tuned by hand\r\n"
      "\r\n[Other]\r\nMinHue=9\r\n\r\n";
  writeFile(file, before);

  // replacing one value changes exactly the bytes of that value
  ASSERT_TRUE(vq::writeIniValue("Velquorandine", "MinHue", "2.000000", file.string().c_str()));
  const size_t valueAt = before.find("1.5   ");
  std::string expected = before;
  expected.replace(valueAt, 3, "2.000000");
  EXPECT_EQ(readFile(file), expected);

  // a new key lands after the section's last line, the ';' line, before the blank line, with
  // CR LF
  ASSERT_TRUE(vq::writeIniValue("Velquorandine", "Brightness", "0.5", file.string().c_str()));
  const size_t afterLastLine =
      expected.find("; tuned by hand\r\n") + std::strlen("; tuned by hand\r\n");
  expected.insert(afterLastLine, "Brightness=0.5\r\n");
  EXPECT_EQ(readFile(file), expected);

  // the same value again rewrites nothing
#if !defined(_WIN32)
  struct stat first {};
  ASSERT_EQ(stat(file.string().c_str(), &first), 0);
#endif
  ASSERT_TRUE(vq::writeIniValue("Velquorandine", "Brightness", "0.5", file.string().c_str()));
  EXPECT_EQ(readFile(file), expected);
#if !defined(_WIN32)
  struct stat second {};
  ASSERT_EQ(stat(file.string().c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino) << "an unchanged file is not replaced";
#endif
  EXPECT_EQ(folder.names(), (std::set<std::string>{"profile.ini"}));
}

// A file whose last line ends with a CR alone: saving twice through the file, the key reads back,
// the other section keeps its value, and the second save changes the value in place rather than
// adding the section again.
TEST(IniStoreWrite, CrLinesSavedTwiceThroughTheFile) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  writeFile(file, "[Other]\r\nx=1\r");
  const std::string path = file.string();
  ASSERT_TRUE(vq::writeIniValue("Velquorandine", "Inverted", "1", path.c_str()));
  EXPECT_EQ(iniRead(file, "Velquorandine", "Inverted"), "1");
  EXPECT_EQ(iniRead(file, "Other", "x"), "1");
  ASSERT_TRUE(vq::writeIniValue("Velquorandine", "Inverted", "0", path.c_str()));
  EXPECT_EQ(visible(readFile(file)), visible("[Other]\r\nx=1\r[Velquorandine]\rInverted=0\r"));
}

// A name as reading sees it: without the blanks around it.
std::string trimmedName(std::string_view name) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r\x1A";
  const size_t first = name.find_first_not_of(kBlanks);
  return first == std::string_view::npos
             ? std::string()
             : std::string(name.substr(first, name.find_last_not_of(kBlanks) + 1 - first));
}

// The names a text could be asked for: those of its lines as read at LF and as read at CR or LF,
// whichever way each part of the text is read.
void addNames(std::string_view text, std::set<std::string> &sections, std::set<std::string> &keys) {
  for (const std::string_view breaks : {std::string_view("\n"), std::string_view("\r\n")}) {
    for (size_t at = 0; at <= text.size();) {
      const size_t end = std::min(text.find_first_of(breaks, at), text.size());
      const std::string body = trimmedName(text.substr(at, end - at));
      const size_t close = body.rfind(']');
      if (body.starts_with('[') && close != std::string::npos) {
        sections.insert(trimmedName(std::string_view(body).substr(1, close - 1)));
      }
      keys.insert(trimmedName(std::string_view(body).substr(0, body.find('='))));
      at = end + 1;
    }
  }
}

// Small random texts of the characters that matter to lines, sections and entries: storing a
// value makes it read back, and every other entry reads as before (a value or none), whatever the
// text's line endings.
TEST(IniStoreWrite, NoWriteChangesHowOtherEntriesRead) {
  constexpr std::string_view kAlphabet = "[]=ab;\r\n \"";
  struct Store {
    std::string_view section;
    std::string_view key;
    std::string_view value;
    std::string_view readsBack;
  };
  // all in lower case, so that names that are the same compare equal as they stand
  const Store stores[] = {
      {"a", "a", "1", "1"},   {"b", "b", "v w", "v w"},  {"", "a", "2", "2"},
      {"ab", "k", "", ""},    {" a ", " b ", " 3", "3"}, {"a]", ";a", "x;y", "x;y"},
      {"[a", "[a", "4", "4"}, {"a", "b", "]", "]"},      {"", "", "5", "5"},
  };
  std::mt19937 random(20240611);
  for (int round = 0; round < 4000; ++round) {
    std::string before(random() % 25, ' ');
    for (char &c : before) {
      c = kAlphabet[random() % kAlphabet.size()];
    }
    const Store &store = stores[random() % std::size(stores)];
    ASSERT_TRUE(vq::ini::canStore(store.section, store.key, store.value));
    const std::string after = vq::ini::storeValue(before, store.section, store.key, store.value);
    const std::string where = "storing [" + visible(store.section) + "] " + visible(store.key) +
                              "=" + visible(store.value) + " in \"" + visible(before) +
                              "\", giving \"" + visible(after) + "\"";
    EXPECT_EQ(vq::ini::findValue(after, store.section, store.key), store.readsBack) << where;

    std::set<std::string> sections = {""};
    std::set<std::string> keys;
    addNames(before, sections, keys);
    addNames(after, sections, keys);
    const std::string storedSection = trimmedName(store.section);
    const std::string storedKey = trimmedName(store.key);
    for (const std::string &section : sections) {
      for (const std::string &key : keys) {
        if (section == storedSection && key == storedKey) {
          continue;
        }
        ASSERT_EQ(vq::ini::findValue(after, section, key), vq::ini::findValue(before, section, key))
            << "[" << visible(section) << "] " << visible(key) << " after " << where;
      }
    }
  }
}

TEST(IniStoreWrite, UnwritableTargetsChangeNothing) {
  TempFolder folder;
  const std::string original = "[S]\nk=1\n";
  writeFile(folder / "file", original);
  fs::create_directory(folder / "sub");
  std::vector<fs::path> targets = {folder / "missing" / "profile.ini", folder / "sub",
                                   folder / "file" / "profile.ini"};
#if !defined(_WIN32)
  targets.push_back("/proc/vq-settings-test.ini"); // no new files there, even for the super-user
  if (geteuid() != 0) {
    writeFile(folder / "readonly", original);
    fs::permissions(folder / "readonly", fs::perms::owner_read);
    targets.push_back(folder / "readonly");
    // a folder that lets us make no file: a new profile cannot be made there (an existing one
    // that we may write is rewritten in place, see ini_store_safety_test)
    fs::create_directory(folder / "closed");
    writeFile(folder / "closed" / "profile.ini", original);
    fs::permissions(folder / "closed", fs::perms::owner_read | fs::perms::owner_exec);
    targets.push_back(folder / "closed" / "new.ini");
  }
#endif
  const std::set<std::string> namesBefore = folder.names();
  for (const fs::path &target : targets) {
    EXPECT_FALSE(vq::writeIniValue("S", "k", "2", target.string().c_str())) << target;
  }
  EXPECT_FALSE(vq::writeIniValue("S", "k", "2", ""));
  EXPECT_EQ(folder.names(), namesBefore) << "no file made, no temporary file left";
  EXPECT_EQ(readFile(folder / "file"), original);
  EXPECT_TRUE(fs::is_directory(folder / "sub"));
  EXPECT_TRUE(fs::is_empty(folder / "sub"));
#if !defined(_WIN32)
  if (geteuid() != 0) {
    EXPECT_EQ(readFile(folder / "readonly"), original);
    EXPECT_EQ(readFile(folder / "closed" / "profile.ini"), original);
    fs::permissions(folder / "closed", fs::perms::owner_all);
    EXPECT_EQ((std::set<std::string>{"profile.ini"}), [&] {
      std::set<std::string> names;
      for (const auto &entry : fs::directory_iterator(folder / "closed")) {
        names.insert(entry.path().filename().string());
      }
      return names;
    }());
  }
#endif
}

#if !defined(_WIN32)
TEST(IniStoreWrite, KeepsPermissionsAndFollowsLinks) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  writeFile(file, "[S]\nk=1\n");
  ASSERT_EQ(chmod(file.string().c_str(), 0640), 0);
  ASSERT_TRUE(vq::writeIniValue("S", "k", "2", file.string().c_str()));
  struct stat status {};
  ASSERT_EQ(stat(file.string().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(file), "[S]\nk=2\n");

  // through a symbolic link: the link stays, its target gets the new text
  fs::create_symlink(file, folder / "link.ini");
  ASSERT_TRUE(vq::writeIniValue("S", "k", "3", (folder / "link.ini").string().c_str()));
  EXPECT_TRUE(fs::is_symlink(folder / "link.ini"));
  EXPECT_EQ(readFile(file), "[S]\nk=3\n");
  ASSERT_EQ(stat(file.string().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // a new file gets the usual 0666 less the umask
  const mode_t mask = umask(022);
  const fs::path fresh = folder / "new.ini";
  ASSERT_TRUE(vq::writeIniValue("S", "k", "1", fresh.string().c_str()));
  umask(mask);
  ASSERT_EQ(stat(fresh.string().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_EQ(folder.names(), (std::set<std::string>{"profile.ini", "link.ini", "new.ini"}));
}

// Links to a file that is missing: the write makes the file where the links lead, as opening the
// path would, and the links stay links.
TEST(IniStoreWrite, LinksToAMissingFileMakeIt) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> links; // name in the folder, target
    std::string written;                                    // the first link
    std::optional<std::string> made;                        // nothing: the write fails
  };
  TempFolder folder;
  const std::string root = folder.path().string() + "/";
  fs::create_directory(folder / "sub");
  const Case cases[] = {
      {"absolute target", {{"a.ini", root + "a-target.ini"}}, "a.ini", "a-target.ini"},
      {"relative target", {{"b.ini", "b-target.ini"}}, "b.ini", "b-target.ini"},
      {"relative target in a folder", {{"c.ini", "sub/c-target.ini"}}, "c.ini", "sub/c-target.ini"},
      {"relative to the link's own folder",
       {{"sub/d.ini", "../d-target.ini"}},
       "sub/d.ini",
       "d-target.ini"},
      {"a chain of links",
       {{"e.ini", "e2.ini"}, {"e2.ini", "sub/e3.ini"}, {"sub/e3.ini", root + "e-target.ini"}},
       "e.ini",
       "e-target.ini"},
      {"a target in a missing folder", {{"f.ini", "missing/f-target.ini"}}, "f.ini", {}},
      {"a link to itself", {{"g.ini", "g.ini"}}, "g.ini", {}},
      {"two links to each other", {{"h.ini", "h2.ini"}, {"h2.ini", "h.ini"}}, "h.ini", {}},
  };
  for (const Case &c : cases) {
    for (const auto &[name, target] : c.links) {
      fs::create_symlink(target, folder / name);
    }
    const std::set<std::string> namesBefore = folder.names();
    const std::string path = (folder / c.written).string();
    EXPECT_EQ(vq::writeIniValue("S", "k", "1", path.c_str()), c.made.has_value()) << c.what;
    for (const auto &[name, target] : c.links) {
      EXPECT_TRUE(fs::is_symlink(folder / name)) << c.what << ": " << name;
      EXPECT_EQ(fs::read_symlink(folder / name).string(), target) << c.what << ": " << name;
    }
    if (c.made) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / *c.made))) << c.what;
      EXPECT_EQ(readFile(folder / *c.made), "[S]\r\nk=1\r\n") << c.what;
      EXPECT_EQ(iniRead(folder / c.written, "S", "k"), "1") << c.what;
    } else {
      EXPECT_EQ(folder.names(), namesBefore) << c.what << ": nothing made, nothing left";
    }
  }
  std::set<std::string> inSub;
  for (const fs::directory_entry &entry : fs::directory_iterator(folder / "sub")) {
    inSub.insert(entry.path().filename().string());
  }
  EXPECT_EQ(inSub, (std::set<std::string>{"c-target.ini", "d.ini", "e3.ini"}));
}

// A file of another user, shared through a group: rewritten by a member of that group, the file
// becomes the member's (only the privileged give files away) but keeps its group, so the others
// of the group still reach it. The writer runs in a child process under another user id, which
// takes the super-user to set up.
TEST(IniStoreWrite, AnotherUserKeepsTheGroup) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "switching to other users takes the super-user";
  }
  constexpr uid_t kOwner = 61001;   // owns the file
  constexpr uid_t kWriter = 61002;  // rewrites it
  constexpr gid_t kShared = 61101;  // the file's group
  constexpr gid_t kWriters = 61102; // the writer's own group
  struct Case {
    const char *what;
    bool writerInGroup;
    mode_t mode;
    gid_t expectedGroup;
  };
  const Case cases[] = {
      {"a member of the file's group", true, 0660, kShared},
      {"not a member: the group cannot be kept", false, 0666, kWriters},
  };
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().string().c_str(), 0777), 0); // the writer makes files here
  for (const Case &c : cases) {
    const fs::path file = folder / "shared.ini";
    writeFile(file, "[S]\nk=1\n");
    ASSERT_EQ(chown(file.string().c_str(), kOwner, kShared), 0);
    ASSERT_EQ(chmod(file.string().c_str(), c.mode), 0);
    const std::string path = file.string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const gid_t groups[] = {kShared};
      if (setgroups(c.writerInGroup ? 1 : 0, groups) != 0 || setgid(kWriters) != 0 ||
          setuid(kWriter) != 0) {
        _exit(2);
      }
      _exit(vq::writeIniValue("S", "k", "2", path.c_str()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    if (WEXITSTATUS(status) == 2) {
      GTEST_SKIP() << "this system does not let us switch to another user";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what << ": the write failed";
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, kWriter) << c.what;
    EXPECT_EQ(after.st_gid, c.expectedGroup) << c.what;
    EXPECT_EQ(after.st_mode & 07777, c.mode) << c.what;
    EXPECT_EQ(readFile(file), "[S]\nk=2\n") << c.what;
    EXPECT_EQ(folder.names(), (std::set<std::string>{"shared.ini"})) << c.what;
    fs::remove(file);
  }
}

#if defined(__linux__)
// The replacement gets the old file's extended attributes; those of the user name space show it,
// where the file system has them.
TEST(IniStoreWrite, KeepsExtendedAttributes) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  const std::string path = file.string();
  writeFile(file, "[S]\nk=1\n");
  const std::pair<std::string, std::string> attributes[] = {
      {"user.vq.origin", "set by hand"},
      {"user.vq.binary", "\x01\0\xFF"s},
      {"user.vq.empty", ""},
  };
  for (const auto &[name, value] : attributes) {
    if (setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
      GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    }
  }
  struct Write {
    const char *what;
    const char *section;
    const char *key;
    const char *value;
    const char *after;
  };
  const Write writes[] = {
      {"value replaced", "S", "k", "2", "[S]\nk=2\n"},
      {"key added", "S", "j", "3", "[S]\nk=2\nj=3\n"},
      {"section added", "T", "x", "4", "[S]\nk=2\nj=3\n[T]\nx=4\n"},
  };
  for (const Write &w : writes) {
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_TRUE(vq::writeIniValue(w.section, w.key, w.value, path.c_str())) << w.what;
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << w.what << ": the file was replaced";
    EXPECT_EQ(readFile(file), w.after) << w.what;
    for (const auto &[name, value] : attributes) {
      std::string got(64, '\0');
      const ssize_t size = getxattr(path.c_str(), name.c_str(), got.data(), got.size());
      ASSERT_GE(size, 0) << w.what << ": " << name << " lost";
      got.resize(static_cast<size_t>(size));
      EXPECT_EQ(visible(got), visible(value)) << w.what << ": " << name;
    }
  }
  EXPECT_EQ(folder.names(), (std::set<std::string>{"profile.ini"}));
}
#endif

// A disk that fills up while the new text is written, and the file size limit, whose signal
// would end the caller: the save fails, the old file stays whole, nothing else is left, and the
// caller lives on (the save runs in a child process with SIGXFSZ at its default action).
TEST(IniStoreWrite, FullDiskLeavesTheOldFile) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  const std::string original = "[S]\nk=1\n; " + std::string(4000, 'c') + "\n";
  writeFile(file, original);
  const std::string path = file.string();
  struct Case {
    const char *what;
    const char *value;
  };
  const Case cases[] = {
      {"a new text as long as the old one, which is past the limit already", "2"},
      {"a longer new text", "a longer value than the one before"},
  };
  for (const Case &c : cases) {
    const vq::testing::ChildEnd end = vq::testing::underFileSizeLimit(
        1024, [&] { return !vq::writeIniValue("S", "k", c.value, path.c_str()); });
    EXPECT_TRUE(end.exited && end.status == 0) << c.what << ": " << end.describe();
    EXPECT_EQ(readFile(file), original) << c.what;
    EXPECT_EQ(folder.names(), (std::set<std::string>{"profile.ini"})) << c.what;
  }
}

#endif

} // namespace
