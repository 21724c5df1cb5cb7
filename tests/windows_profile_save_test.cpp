// Whole saves on Windows: our INI store's one replacement per save leaves the file that the
// system's profile functions leave with their seven calls, and a save there removes the
// leftovers of killed saves but not a temporary file that a running save holds open. (Loads of
// both stores meet in the end-to-end suite.)
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include <windows.h>

#include "module/velquorandine.h"
#include "safefile/temporary_name.h"
#include "settings/ini_store.h"
#include "settings/profile.h"
#include "tests/support/cases.h"
#include "tests/support/files.h"
#include "tests/support/text.h"

namespace {

using vq::testing::readFile;
using vq::testing::TempFolder;
using vq::testing::visible;
using vq::testing::writeFile;

// Files already in the layout the system writes, so that the two results compare byte for byte.
TEST(WholeProfileStores, SavesAsTheSystemWrites) {
  const std::optional<std::string> starts[] = {
      std::nullopt,
      "",
      "[Other]\r\nx=1\r\n",
      "[Velquorandine]\r\nMinHue=3\r\n[Other]\r\nx=1\r\n",
      "x=1\r\n[Velquorandine]\r\nSaturation=0.1\r\nInverted=0\r\nExtra=1\r\n[Tail]\r\ny=2\r\n",
      vq::cases::savedFile(vq::cases::kDefaultTexts),
  };
  const Settings saved{0, 1, 1, 1.5f, 4.25f, 0.0078125f, -3.0f};
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  for (const std::optional<std::string> &start : starts) {
    const std::string ours = folder.freshPath("ours");
    const std::string system = folder.freshPath("system");
    if (start) {
      writeFile(ours, *start);
      writeFile(system, *start);
    }
    vq::saveProfile(saved, ours.c_str(), vq::kIniFileStore);
    vq::saveProfile(saved, system.c_str(), vq::kWindowsProfileStore);
    const std::string from = start ? visible(*start) : "(no file)";
    EXPECT_EQ(visible(readFile(ours)), visible(readFile(system))) << "from " << from;
  }
}

TEST(WholeProfileStores, SavesRemoveLeftovers) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string path = (folder / "profile.ini").string();
  // Names of the temporary files' shape, as saves make them, and one of another shape.
  const unsigned char first[vq::safefile::kTemporaryRandomChars] = {1, 2, 3};
  const unsigned char second[vq::safefile::kTemporaryRandomChars] = {4, 5, 6};
  const std::string runningName = vq::safefile::temporaryName("profile.ini", second);
  const std::string leftover =
      (folder / vq::safefile::temporaryName("profile.ini", first)).string();
  const std::string running = (folder / runningName).string();
  const std::string other = (folder / ".profile.vq-part~not-ours.ini").string();
  writeFile(leftover, "half a profile");
  writeFile(other, "another name");
  // held open without sharing, as a running save holds its temporary file
  const HANDLE held = CreateFileA(running.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  vq::saveProfile(vq::cases::kDefaults, path.c_str(), vq::kIniFileStore);
  CloseHandle(held);
  EXPECT_EQ(readFile(path), vq::cases::savedFile(vq::cases::kDefaultTexts));
  EXPECT_EQ(folder.names(),
            (std::set<std::string>{"profile.ini", runningName, ".profile.vq-part~not-ours.ini"}));
}

} // namespace
