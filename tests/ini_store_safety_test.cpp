// The INI store under attack and under faults: links and files that another user planted in a
// shared folder, saves racing each other, saves killed part-way, a disk that fills up. Several
// cases take the super-user, to act as another user in a child process; they are skipped with
// the reason otherwise.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <optional>
#include <random>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "module/velquorandine.h"
#include "settings/ini_store.h"
#include "settings/profile.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/shared_folders.h"
#include "tests/support/temporaries.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

using vq::testing::ProtectedSymlinks;
using vq::testing::readFile;
using vq::testing::TempFolder;
using vq::testing::writeFile;

// The temporary files of saves in `folder`, and anything named like them.
std::set<std::string> temporaryNames(const TempFolder &folder) {
  std::set<std::string> found;
  for (const std::string &name : folder.names()) {
    if (vq::safefile::isTemporaryName(name)) {
      found.insert(name);
    }
  }
  return found;
}

// Runs `work` in a child process as user and group nobody; its result, or -1 when the switch of
// user failed.
int asNobody(const std::function<bool()> &work) {
  const pid_t child = fork();
  if (child < 0) {
    return -1;
  }
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) {
      _exit(2);
    }
    _exit(work() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 2) {
    return -1;
  }
  return WEXITSTATUS(status) == 0 ? 1 : 0;
}

// A child process that holds a lock (flock, `operation` LOCK_SH or LOCK_EX) on the file at
// `path` for as long as this object lives, as a save or a load that is still running does.
class LockHolder {
public:
  LockHolder(const std::string &path, int operation) {
    if (pipe(toParent_) != 0 || pipe(toChild_) != 0) {
      return;
    }
    child_ = fork();
    if (child_ == 0) {
      close(toChild_[1]); // so that the read below ends should the test end first
      close(toParent_[0]);
      const int file = open(path.c_str(), O_RDONLY);
      const bool locked = file >= 0 && flock(file, operation) == 0;
      char go = 0;
      (void)!write(toParent_[1], locked ? "1" : "0", 1);
      (void)!read(toChild_[0], &go, 1);
      _exit(0);
    }
    char locked = 0;
    holding_ = child_ > 0 && read(toParent_[0], &locked, 1) == 1 && locked == '1';
  }
  LockHolder(const LockHolder &) = delete;
  LockHolder &operator=(const LockHolder &) = delete;
  ~LockHolder() {
    if (child_ > 0) {
      (void)!write(toChild_[1], "x", 1);
      waitpid(child_, nullptr, 0);
    }
    for (const int end : {toParent_[0], toParent_[1], toChild_[0], toChild_[1]}) {
      if (end >= 0) {
        close(end);
      }
    }
  }
  bool holding() const { return holding_; }

private:
  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
  pid_t child_ = -1;
  bool holding_ = false;
};

bool same(const Settings &a, const Settings &b) {
  return a.Inverted == b.Inverted && a.Enhance == b.Enhance && a.ColouredHighs == b.ColouredHighs &&
         a.MinHue == b.MinHue && a.MaxHue == b.MaxHue && a.Brightness == b.Brightness &&
         a.Saturation == b.Saturation;
}

// Two sets that differ from each other and from the defaults in every field, and load back as
// they are.
constexpr Settings kFirst{5, 6, 7, 1.0f, 2.0f, 0.25f, 0.5f};
constexpr Settings kSecond{8, 9, 10, 3.0f, 4.0f, 0.125f, 0.375f};

// A profile with the first set among other sections, lines and spacing that saves must keep.
const std::string kAround = "; settings of several programs\r\n[Other]\r\nx = 1\r\n\r\n";
const std::string kTail = "\r\n[Tail]\r\nMinHue=9\r\n";

std::string profileWith(const Settings &s) {
  std::ostringstream text;
  const bool first = same(s, kFirst);
  text << kAround << "[Velquorandine]\r\nInverted=" << s.Inverted << "\r\nEnhance = " << s.Enhance
       << "\r\nColouredHighs=" << s.ColouredHighs << "\r\n"
       << "MinHue=" << (first ? "1.000000" : "3.000000") << "\r\n"
       << "MaxHue=" << (first ? "2.000000" : "4.000000") << "\r\n"
       << "Brightness=" << (first ? "0.250000" : "0.125000") << "\r\n"
       << "Saturation=" << (first ? "0.500000" : "0.375000") << kTail;
  return text.str();
}

// Which set a load gives: 1 or 2, or 0 for anything else (a mix, the defaults).
int whichSet(const std::string &path) {
  Settings loaded{};
  vq::loadProfile(loaded, path.c_str(), vq::kIniFileStore);
  return same(loaded, kFirst) ? 1 : same(loaded, kSecond) ? 2 : 0;
}

// The same for the file's bytes: the whole file as the first or the second set leaves it.
int whichText(const std::string &path) {
  const std::string text = readFile(path);
  return text == profileWith(kFirst) ? 1 : text == profileWith(kSecond) ? 2 : 0;
}

void save(const Settings &s, const std::string &path) {
  vq::saveProfile(s, path.c_str(), vq::kIniFileStore);
}

TEST(ProfileFileText, TheSetsRoundTrip) {
  TempFolder folder;
  const std::string path = folder / "profile.ini";
  writeFile(path, profileWith(kFirst));
  EXPECT_EQ(whichSet(path), 1);
  save(kSecond, path);
  EXPECT_EQ(whichText(path), 2) << readFile(path);
  save(kFirst, path);
  EXPECT_EQ(whichText(path), 1) << readFile(path);
}

// Links that user nobody planted in a sticky folder that everyone may write: a save through them
// touches nothing, whether the system's own protection is on or off; a load through them reads
// the defaults. Links of the caller, and of the folder's owner, are still followed.
TEST(PlantedLinks, AreNotFollowedInSharedFolders) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "planting links as another user takes the super-user";
  }
  TempFolder folder;
  const std::string shared = folder / "shared"; // mode 1777, owned by root
  const std::string owned = folder / "owned";   // mode 1777, owned by nobody
  const std::string secret = folder / "secret"; // root's alone
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(owned.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(secret.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(chown(owned.c_str(), kNobody, kNoGroup), 0);
  ASSERT_EQ(chmod(owned.c_str(), 01777), 0);
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0); // nobody reaches the two shared folders
  const std::string secretFile = secret + "/root-only.ini";
  const std::string secretText = "[Velquorandine]\nMinHue=3\nMaxHue=4\n";
  writeFile(secretFile, secretText);
  ASSERT_EQ(chmod(secretFile.c_str(), 0600), 0);

  struct Case {
    const char *what;
    std::string link;
    std::string target;
    bool byNobody;
    bool followed;
  };
  const Case cases[] = {
      {"nobody's link to a root-only file", shared + "/a.ini", secretFile, true, false},
      {"nobody's dangling link", shared + "/b.ini", secret + "/made.ini", true, false},
      {"a link of the folder's owner", owned + "/c.ini", secret + "/c-target.ini", true, true},
      {"our own link", shared + "/d.ini", secret + "/d-target.ini", false, true},
  };
  for (const int protection : {0, 1}) {
    const ProtectedSymlinks setting(protection);
    const std::string where = setting.set()
                                  ? " (fs.protected_symlinks " + std::to_string(protection) + ")"
                                  : " (fs.protected_symlinks as it is)";
    for (const Case &c : cases) {
      const auto plant = [&] { return symlink(c.target.c_str(), c.link.c_str()) == 0; };
      if (c.byNobody) {
        const int planted = asNobody(plant);
        if (planted < 0) {
          GTEST_SKIP() << "this system does not let us switch to another user";
        }
        ASSERT_EQ(planted, 1) << c.what;
      } else {
        ASSERT_TRUE(plant()) << c.what;
      }
      save(kSecond, c.link);
      Settings loaded{};
      vq::loadProfile(loaded, c.link.c_str(), vq::kIniFileStore);
      struct stat status {};
      ASSERT_EQ(lstat(c.link.c_str(), &status), 0) << c.what << where;
      EXPECT_TRUE(S_ISLNK(status.st_mode)) << c.what << where << ": the link stays";
      if (c.followed) {
        EXPECT_TRUE(same(loaded, kSecond)) << c.what << where;
        EXPECT_TRUE(fs::is_regular_file(c.target)) << c.what << where;
      } else {
        EXPECT_TRUE(same(loaded, vq::kDefaultSettings)) << c.what << where << ": read through";
        EXPECT_EQ(readFile(secretFile), secretText) << c.what << where;
        EXPECT_FALSE(fs::exists(secret + "/made.ini")) << c.what << where;
        EXPECT_FALSE(vq::writeIniValue("Velquorandine", "MinHue", "1", c.link.c_str())) << c.what;
      }
      fs::remove(c.link);
      std::error_code ignored;
      if (c.target != secretFile) {
        fs::remove(c.target, ignored);
      }
    }
    EXPECT_EQ(readFile(secretFile), secretText);
    EXPECT_EQ(fs::directory_iterator(shared), fs::directory_iterator()) << "nothing left";
  }
}

// Links in the folder part of the path, which another user (nobody) planted in a sticky folder
// that everyone may write: a save through them touches nothing and a load reads the defaults,
// whether the system's own protection is on or off. The caller's links and those of the
// folder's owner are followed there, and anyone's links in folders that are not shared. The
// links are made here and given to nobody (lchown), as nobody could have made them.
TEST(PlantedLinks, InTheFolderPartAreNotFollowedInSharedFolders) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "links of another user take the super-user to make";
  }
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string shared = folder / "shared"; // mode 1777, owned by root
  const std::string owned = folder / "owned";   // mode 1777, owned by nobody
  const std::string plain = folder / "plain";   // mode 0755, owned by root
  const std::string victim = folder / "victim"; // root's alone, with the files the links reach
  for (const std::string &made : {shared, owned, plain, victim, victim + "/inner"}) {
    ASSERT_EQ(mkdir(made.c_str(), 0700), 0) << made;
  }
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(chmod(owned.c_str(), 01777), 0);
  ASSERT_EQ(chown(owned.c_str(), kNobody, kNoGroup), 0);
  ASSERT_EQ(chmod(plain.c_str(), 0755), 0);
  const std::string text = profileWith(kFirst);

  constexpr uid_t kUs = 0;
  struct Link {
    std::string at;
    std::string target;
    uid_t owner;
  };
  struct Case {
    const char *what;
    std::vector<Link> links;
    std::string path;    // what the save is given
    std::string reached; // the file that it names when every link is followed
    bool followed;
  };
  const std::string file = victim + "/settings.ini";
  const std::string inner = victim + "/inner/settings.ini";
  const Case cases[] = {
      {"nobody's link to a folder",
       {{shared + "/vq", victim, kNobody}},
       shared + "/vq/settings.ini",
       file,
       false},
      {"nobody's link, deeper in the path",
       {{shared + "/vq", victim, kNobody}},
       shared + "/vq/inner/settings.ini",
       inner,
       false},
      {"nobody's relative link, up and across",
       {{shared + "/vq", "../victim", kNobody}},
       shared + "/vq/settings.ini",
       file,
       false},
      {"our link to nobody's link",
       {{shared + "/theirs", victim, kNobody}, {shared + "/ours", "theirs", kUs}},
       shared + "/ours/settings.ini",
       file,
       false},
      {"our link to a file past nobody's folder link",
       {{shared + "/theirs", victim, kNobody}, {shared + "/file.ini", "theirs/settings.ini", kUs}},
       shared + "/file.ini",
       file,
       false},
      {"nobody's link reached through our link to the shared folder",
       {{folder / "alias", "shared", kUs}, {shared + "/vq", victim, kNobody}},
       folder / "alias/vq/inner/settings.ini",
       inner,
       false},
      {"our own link", {{shared + "/vq", victim, kUs}}, shared + "/vq/settings.ini", file, true},
      {"the folder owner's link",
       {{owned + "/vq", victim, kNobody}},
       owned + "/vq/inner/settings.ini",
       inner,
       true},
      {"nobody's link in a folder that is not shared",
       {{plain + "/vq", victim, kNobody}},
       plain + "/vq/settings.ini",
       file,
       true},
  };
  for (const int protection : {0, 1}) {
    const ProtectedSymlinks setting(protection);
    const std::string where = setting.set()
                                  ? " (fs.protected_symlinks " + std::to_string(protection) + ")"
                                  : " (fs.protected_symlinks as it is)";
    for (const Case &c : cases) {
      writeFile(file, text);
      writeFile(inner, text);
      for (const Link &link : c.links) {
        ASSERT_EQ(symlink(link.target.c_str(), link.at.c_str()), 0) << link.at;
        ASSERT_EQ(lchown(link.at.c_str(), link.owner, link.owner == kUs ? 0 : kNoGroup), 0);
      }
      save(kSecond, c.path);
      Settings loaded{};
      vq::loadProfile(loaded, c.path.c_str(), vq::kIniFileStore);
      if (c.followed) {
        EXPECT_TRUE(same(loaded, kSecond)) << c.what << where;
        EXPECT_EQ(whichText(c.reached), 2) << c.what << where;
      } else {
        EXPECT_TRUE(same(loaded, vq::kDefaultSettings)) << c.what << where << ": read through";
        EXPECT_FALSE(vq::writeIniValue("Velquorandine", "MinHue", "1", c.path.c_str()))
            << c.what << where;
        EXPECT_EQ(readFile(file), text) << c.what << where;
        EXPECT_EQ(readFile(inner), text) << c.what << where;
      }
      for (const Link &link : c.links) {
        EXPECT_TRUE(fs::is_symlink(link.at)) << c.what << where << ": the link stays";
        fs::remove(link.at);
      }
      EXPECT_EQ(fs::directory_iterator(shared), fs::directory_iterator())
          << c.what << where << ": nothing made in the shared folder";
      EXPECT_EQ((std::set<std::string>{"inner", "settings.ini"}),
                [&] {
                  std::set<std::string> names;
                  for (const auto &entry : fs::directory_iterator(victim)) {
                    names.insert(entry.path().filename().string());
                  }
                  return names;
                }())
          << c.what << where;
    }
  }
}

// A file that another user made in a sticky folder that everyone may write is not written, as
// the system refuses to open it to be written or made (fs.protected_regular); in that user's own
// sticky folder it is.
TEST(PlantedFiles, AnotherUsersFileInASharedFolder) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "making files as another user takes the super-user";
  }
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string shared = folder / "shared"; // owned by root
  const std::string owned = folder / "owned";   // owned by nobody
  for (const std::string &sticky : {shared, owned}) {
    ASSERT_EQ(mkdir(sticky.c_str(), 0700), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  }
  ASSERT_EQ(chown(owned.c_str(), kNobody, kNoGroup), 0);
  const std::string planted = shared + "/profile.ini";
  const std::string theirs = owned + "/profile.ini";
  const std::string text = profileWith(kFirst);
  const int made = asNobody([&] {
    for (const std::string &path : {planted, theirs}) {
      writeFile(path, text);
      if (chmod(path.c_str(), 0666) != 0) {
        return false;
      }
    }
    return true;
  });
  if (made < 0) {
    GTEST_SKIP() << "this system does not let us switch to another user";
  }
  ASSERT_EQ(made, 1);
  save(kSecond, planted);
  EXPECT_EQ(readFile(planted), text) << "another user's file in a shared folder";
  EXPECT_FALSE(vq::writeIniValue("Velquorandine", "MinHue", "1", planted.c_str()));
  EXPECT_EQ(whichSet(planted), 1) << "it is still read";
  save(kSecond, theirs);
  EXPECT_EQ(whichText(theirs), 2) << "the folder owner's file";
  struct stat status {};
  ASSERT_EQ(stat(theirs.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kNobody) << "the owner is kept";
}

// Runs `work` as a user who may write the file `file` but may make no file in its folder, the
// folder of `folder`: as the super-user, in a child process as nobody, to whom the file is given;
// otherwise here, with the folder read-only for the length of the work. Its result, or -1 when
// that cannot be arranged.
int withoutFolderRights(const TempFolder &folder, const std::string &file,
                        const std::function<bool()> &work) {
  if (geteuid() == 0) {
    if (chmod(folder.path().c_str(), 0755) != 0 || chown(file.c_str(), kNobody, kNoGroup) != 0) {
      return -1;
    }
    return asNobody(work);
  }
  if (chmod(folder.path().c_str(), 0555) != 0) {
    return -1;
  }
  const bool done = work();
  chmod(folder.path().c_str(), 0700);
  return done ? 1 : 0;
}

// A profile that may be written in a folder that lets us make no file: no temporary file can be
// made beside it, so the save rewrites it in place. It lands whole, longer or shorter than
// before, and stays the same file (its other names see the new text); a file we may not write
// is still left alone, and so is one whose lock another process holds for longer than a save
// waits.
TEST(SavesInPlace, WhereNoTemporaryFileCanBeMade) {
  // the first set with values longer than they are written, so that the saved text is shorter
  std::string longer = profileWith(kFirst);
  for (size_t at = 0; (at = longer.find(".000000", at)) != std::string::npos; at += 40) {
    longer.insert(at + 7, 33, '0');
  }
  struct Case {
    const char *what;
    std::string before;
    mode_t mode;
    Settings saved;
    int setAfter; // whichText after the save: 2 when it landed, 1 when the old text stayed
    bool lockedMeanwhile;
  };
  const Case cases[] = {
      {"a longer text", "[Velquorandine]\r\nMinHue=1\r\n", 0644, kSecond, 0, false},
      {"a text as long", profileWith(kFirst), 0644, kSecond, 2, false},
      {"a shorter text", longer, 0644, kSecond, 2, false},
      {"a file we may not write", profileWith(kFirst), 0444, kSecond, 1, false},
      {"a file locked meanwhile", profileWith(kFirst), 0644, kSecond, 1, true},
  };
  for (const Case &c : cases) {
    TempFolder folder;
    const std::string path = folder / "profile.ini";
    const std::string alias = folder / "alias.ini"; // another name of the same file
    writeFile(path, c.before);
    ASSERT_EQ(link(path.c_str(), alias.c_str()), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // A child holds the lock that a load holds, until the save is over.
    std::optional<LockHolder> holder;
    if (c.lockedMeanwhile) {
      holder.emplace(path, LOCK_SH);
      ASSERT_TRUE(holder->holding());
    }
    const int stored = withoutFolderRights(folder, path, [&] {
      return vq::saveProfile(c.saved, path.c_str(), vq::kIniFileStore),
             vq::writeIniValue("Velquorandine", "Saturation", "0.375000", path.c_str());
    });
    holder.reset();
    if (stored < 0) {
      GTEST_SKIP() << "this system does not let us switch to another user";
    }
    EXPECT_EQ(stored, c.setAfter != 1 ? 1 : 0) << c.what;
    if (c.setAfter == 0) {
      EXPECT_EQ(whichSet(path), 2) << c.what << ": " << readFile(path);
    } else {
      EXPECT_EQ(whichText(path), c.setAfter) << c.what << ": " << readFile(path);
    }
    if (c.setAfter == 1) {
      EXPECT_EQ(readFile(path), c.before) << c.what;
    }
    EXPECT_EQ(readFile(alias), readFile(path)) << c.what << ": the same file";
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_mode & 07777, c.mode) << c.what;
    EXPECT_EQ(folder.names(), (std::set<std::string>{"alias.ini", "profile.ini"})) << c.what;
  }
}

// Two processes save different sets into one file at once, for many rounds, while a third loads
// it: every load sees a whole set, and the file is always one save's whole text.
TEST(WholeSaves, ConcurrentSavesAndLoads) {
  constexpr int kRounds = 1000;
  TempFolder folder;
  const std::string path = folder / "profile.ini";
  writeFile(path, profileWith(kFirst));
  const auto start = [&](const std::function<int()> &work) {
    const pid_t child = fork();
    if (child == 0) {
      _exit(work());
    }
    return child;
  };
  // each child reports the number of mixed results it saw, at most 100
  const auto saver = [&](const Settings &mine) {
    return [&, mine] {
      int mixed = 0;
      for (int round = 0; round < kRounds; ++round) {
        save(mine, path);
        mixed += whichSet(path) == 0 || whichText(path) == 0;
      }
      return std::min(mixed, 100);
    };
  };
  const pid_t savers[] = {start(saver(kFirst)), start(saver(kSecond))};
  const pid_t loader = start([&] {
    int mixed = 0;
    for (int round = 0; round < 2 * kRounds; ++round) {
      mixed += whichSet(path) == 0;
    }
    return std::min(mixed, 100);
  });
  for (const pid_t child : {savers[0], savers[1], loader}) {
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << (child == loader ? "loads" : "saves") << " saw mixed sets";
  }
  EXPECT_NE(whichText(path), 0);
  EXPECT_EQ(temporaryNames(folder), std::set<std::string>{});
}

// Saves killed at random moments leave the whole old or the whole new text; what they leave
// behind is removed by the next save.
TEST(WholeSaves, KilledSaves) {
  constexpr int kKills = 500;
  TempFolder folder;
  const std::string path = folder / "profile.ini";
  writeFile(path, profileWith(kFirst));
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay(0, 3000); // microseconds
  int mixed = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int round = 0;; ++round) {
        save(round % 2 == 0 ? kSecond : kFirst, path);
      }
    }
    usleep(static_cast<useconds_t>(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    mixed += whichText(path) == 0;
  }
  EXPECT_EQ(mixed, 0) << "of " << kKills << " kills";

  // Leftovers as a killed save leaves them, and files of that pattern that are not leftovers:
  // another user's, a link, one locked by a save that is still running.
  const std::string ours =
      vq::testing::leftoverTemporary(folder.path(), "profile.ini", "half a profile");
  const std::string link = vq::testing::temporaryNameFor("profile.ini", 3);
  const std::string running =
      vq::testing::leftoverTemporary(folder.path(), "profile.ini", "being written");
  // A file of the name's shape that no save of ours made: not marked.
  const std::string unmarked = vq::testing::temporaryNameFor("profile.ini", 4);
  writeFile(folder / unmarked, "a copy someone made");
  std::set<std::string> kept = {link, running, unmarked};
  std::string theirs;
  if (geteuid() == 0) { // another user's file takes the super-user to make
    theirs = vq::testing::leftoverTemporary(folder.path(), "profile.ini", "someone else's");
    ASSERT_EQ(chown((folder / theirs).c_str(), kNobody, kNoGroup), 0);
    kept.insert(theirs);
  }
  ASSERT_EQ(symlink(path.c_str(), (folder / link).c_str()), 0);
  // A child holds the lock, as a running save does, until told to let go.
  {
    const LockHolder holder(folder / running, LOCK_EX);
    ASSERT_TRUE(holder.holding());
    save(kSecond, path);
  }
  EXPECT_EQ(whichText(path), 2);
  EXPECT_EQ(temporaryNames(folder), kept) << "only our unlocked leftovers are removed";
  if (!theirs.empty()) {
    EXPECT_EQ(readFile(folder / theirs), "someone else's");
  }
  EXPECT_EQ(readFile(folder / unmarked), "a copy someone made");
  EXPECT_TRUE(fs::is_symlink(folder / link));
}

// Another user has made files under names a save might use: the save still happens, and their
// files stay as they were.
TEST(WholeSaves, NamesTakenByAnotherUser) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "making files as another user takes the super-user";
  }
  constexpr int kTaken = 500;
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
  const std::string path = folder / "profile.ini";
  writeFile(path, profileWith(kFirst));
  const unsigned long self = static_cast<unsigned long>(getpid());
  const int made = asNobody([&] {
    std::mt19937_64 random(self);
    for (int i = 0; i < kTaken; ++i) {
      // names of the pattern with random letters and digits
      const std::string name =
          vq::testing::temporaryNameFor("profile.ini", static_cast<unsigned>(random()));
      const int file = open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (file < 0 || write(file, "x", 1) != 1) {
        return false;
      }
      close(file);
    }
    return true;
  });
  if (made < 0) {
    GTEST_SKIP() << "this system does not let us switch to another user";
  }
  ASSERT_EQ(made, 1);
  const std::set<std::string> taken = temporaryNames(folder);
  ASSERT_EQ(taken.size(), static_cast<size_t>(kTaken));

  save(kSecond, path);
  EXPECT_EQ(whichText(path), 2);
  EXPECT_EQ(temporaryNames(folder), taken) << "their files are left alone";
  for (const std::string &name : taken) {
    struct stat status {};
    ASSERT_EQ(lstat((folder / name).c_str(), &status), 0) << name;
    EXPECT_EQ(status.st_uid, kNobody) << name;
    EXPECT_EQ(status.st_size, 1) << name;
  }
}

// A save that runs out of room leaves the old file whole and no temporary file. A file size limit
// between the old size and the new one: room for some of the seven keys but not for all, so a
// save made of seven rewrites would store some and not the others; the limit's signal must not
// end the caller. Then a small file system of its own, filled up, when we may mount one.
TEST(WholeSaves, FullDisk) {
  const std::string old = kAround + "; " + std::string(3000, 'c') + "\r\n";
  {
    TempFolder folder;
    const std::string path = folder / "profile.ini";
    writeFile(path, old);
    const size_t full = old.size() + profileWith(kSecond).size() - kAround.size() - kTail.size();
    // in a child process with SIGXFSZ at its default action, which the save must not raise
    const vq::testing::ChildEnd end = vq::testing::underFileSizeLimit((old.size() + full) / 2, [&] {
      save(kSecond, path);
      return true;
    });
    EXPECT_TRUE(end.exited && end.status == 0) << "the caller " << end.describe();
    EXPECT_EQ(readFile(path), old) << "file size limit";
    EXPECT_EQ(folder.names(), std::set<std::string>{"profile.ini"});
  }
  if (geteuid() != 0) {
    GTEST_SKIP() << "mounting a small file system takes the super-user";
  }
  TempFolder mountPoint;
  if (mount("vq-full", mountPoint.path().c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "no tmpfs mount here: " << std::strerror(errno);
  }
  struct Unmount {
    const fs::path &at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{mountPoint.path()}; // before the folder goes, whatever fails below
  const std::string path = mountPoint / "profile.ini";
  writeFile(path, old);
  // fill what is left, so that no new block can be had
  {
    std::ofstream filler(mountPoint / "filler", std::ios::binary);
    const std::string block(512, 'f');
    for (int i = 0; i < 64 && filler; ++i) {
      filler << block << std::flush;
    }
  }
  save(kSecond, path);
  EXPECT_EQ(readFile(path), old) << "full tmpfs";
  EXPECT_EQ(temporaryNames(mountPoint), std::set<std::string>{});

  // The same full disk for a save that rewrites the file in place, by a user (nobody) who may
  // write the file but make nothing in its folder. The old text ends just short of a page, so
  // that the new one needs a page more than the file has: the part beyond the old end finds no
  // room, and cutting it off again leaves the old text whole.
  const std::string nearlyAPage = kAround + "; " + std::string(4000, 'c') + "\r\n";
  writeFile(path, nearlyAPage);
  ASSERT_EQ(chmod(mountPoint.path().c_str(), 0755), 0);
  ASSERT_EQ(chown(path.c_str(), kNobody, kNoGroup), 0);
  const int stored = asNobody([&] {
    return vq::writeIniValue("Velquorandine", "MinHue", std::string(200, '1').c_str(),
                             path.c_str());
  });
  if (stored < 0) {
    GTEST_SKIP() << "this system does not let us switch to another user";
  }
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(readFile(path), nearlyAPage) << "full tmpfs, in place";
  EXPECT_EQ(mountPoint.names(), (std::set<std::string>{"filler", "profile.ini"}));
}

} // namespace
