// check_package_dll DLL PROFILE: what a player does with the files of the Windows package, under
// Wine or on Windows. Loads DLL through the project's loader, reads its version resource, and
// checks that PROFILE (the default profile shipped beside it) holds the default settings of the
// settings table and is exactly what the module saves, and that loading PROFILE after profiles
// that change the colours brings back the palette the module drew with nothing loaded. (Whether
// those colours are the right ones is the test suite's question: module_test draws the golden
// palettes with the same DLL.) Exit status 0 when every check passed; each failure is printed.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "loader/module_library.h"
#include "loader/platform_path.h"
#include "module/velquorandine.h"
#include "settings/numbers.h"
#include "settings/profile.h"
#include "settings/settings_table.h"

namespace {

int gFailures = 0;

void check(bool ok, const std::string &what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) {
    ++gFailures;
  }
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return in ? text : std::string();
}

std::string freshTempFile(const char *prefix) {
  char folder[MAX_PATH] = {};
  char file[MAX_PATH] = {};
  if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, prefix, 0, file) == 0) {
    return {};
  }
  DeleteFileA(file); // the module is to make it
  return file;
}

void checkVersionResource(const std::string &dll) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(dll.c_str(), &ignored);
  check(size > 0, "the DLL has a version resource");
  if (size == 0) {
    return;
  }
  std::vector<char> info(size);
  check(GetFileVersionInfoA(dll.c_str(), 0, size, info.data()) != 0, "GetFileVersionInfoA");

  void *value = nullptr;
  UINT length = 0;
  if (VerQueryValueA(info.data(), "\\", &value, &length) != 0 &&
      length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
    char seen[64];
    std::snprintf(seen, sizeof seen, "%u.%u.%u",
                  static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned>(HIWORD(fixed->dwFileVersionLS)));
    check(std::string(seen) == VQ_VERSION,
          std::string("file version ") + seen + " is the project's " + VQ_VERSION);
  } else {
    check(false, "the version resource has a fixed file version");
  }
  for (const char *name : {"FileVersion", "ProductVersion"}) {
    const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    const bool found = VerQueryValueA(info.data(), query.c_str(), &value, &length) != 0;
    const std::string text = found ? static_cast<const char *>(value) : "<missing>";
    check(text == VQ_VERSION, std::string(name) + " text '" + text + "' is " + VQ_VERSION);
  }
}

// The colours of a column of full bars in a 1 x `height` frame, centre row first.
std::vector<uint32_t> paletteSeen(const ModuleDescriptor &module, int32_t height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(height), 0x12345678u);
  AnalysisRecord record{};
  record.firstSpectrum[0] = 255;
  record.secondSpectrum[0] = 255;
  module.render(pixels.data(), 1, height, 1, reinterpret_cast<const uint8_t *>(&record));
  const int32_t centre = height / 2;
  std::vector<uint32_t> entries;
  for (int32_t d = 0; d <= centre; ++d) {
    entries.push_back(pixels[static_cast<size_t>(centre - d)]);
  }
  return entries;
}

// What the module saves into a new file while it holds its defaults: the section, then each key
// of the settings table with its default value, in the module's words ("%d", "%f"), CR LF.
std::string defaultProfileText() {
  std::string text = std::string("[") + vq::kModuleName + "]\r\n";
  for (const vq::SettingRow &row : vq::kSettingsTable) {
    const std::string value =
        row.kind == vq::SettingKind::Integer
            ? vq::formatInteger(vq::kDefaultSettings.*row.integerField)
            : vq::formatFixed(static_cast<double>(vq::kDefaultSettings.*row.realField));
    text += std::string(row.key) + "=" + value + "\r\n";
  }
  return text;
}

// A frame whose half height is 0, so the next one builds its palette from the settings anew.
void forgetPalette(const ModuleDescriptor &module) {
  uint32_t pixel = 0;
  const AnalysisRecord record{};
  module.render(&pixel, 1, 1, 1, reinterpret_cast<const uint8_t *>(&record));
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: check_package_dll DLL PROFILE\n");
    return 2;
  }
  // The build hands over Unix paths under Wine.
  const std::string dll = vq::loader::platformPath(argv[1]);
  const std::string profile = vq::loader::platformPath(argv[2]);

  vq::loader::ModuleLibrary library(dll);
  check(library.ok(), "loading " + dll + (library.ok() ? "" : ": " + library.error()));
  if (!library.ok()) {
    return 1;
  }
  library.keepLoaded();
  const ModuleDescriptor &module = *library.descriptor();
  check(std::string(module.displayName) == "Velquorandine", "the display name");
  checkVersionResource(dll);

  // Nothing is loaded yet: the module holds its defaults, and saves them as the package has them.
  const std::string shipped = readFile(profile);
  check(shipped == defaultProfileText(),
        "the default profile " + profile + " holds the seven default settings");
  const std::string saved = freshTempFile("vqs");
  module.saveSettings(saved.c_str());
  check(readFile(saved) == shipped, "the default profile is byte for byte the module's save");
  DeleteFileA(saved.c_str());

  // After each profile that changes the colours, the shipped profile brings back the palette
  // drawn with nothing loaded, at heights whose palettes differ.
  constexpr int32_t kHeights[] = {2, 10, 11, 12};
  std::vector<std::vector<uint32_t>> untouched;
  for (const int32_t height : kHeights) {
    forgetPalette(module);
    untouched.push_back(paletteSeen(module, height));
  }
  const std::string other = freshTempFile("vqo");
  for (const std::vector<std::string> &change : std::vector<std::vector<std::string>>{
           {"Inverted=0"}, {"MaxHue=2.5"}, {"Brightness=0.3"}, {"MinHue=-1", "MaxHue=-1"}}) {
    std::string named;
    {
      std::ofstream out(other, std::ios::binary | std::ios::trunc);
      out << "[Velquorandine]\r\n";
      for (const std::string &line : change) {
        out << line << "\r\n";
        named += (named.empty() ? "" : " ") + line;
      }
    }
    module.loadSettings(other.c_str());
    forgetPalette(module);
    check(paletteSeen(module, 10) != untouched[1],
          "the profile with " + named + " changes the palette");
    module.loadSettings(profile.c_str());
    for (size_t i = 0; i < std::size(kHeights); ++i) {
      forgetPalette(module);
      check(paletteSeen(module, kHeights[i]) == untouched[i],
            "after " + named + ", loading the default profile brings back the " +
                std::to_string(kHeights[i]) + "-row palette");
    }
  }
  DeleteFileA(other.c_str());

  std::printf("%s\n", gFailures == 0 ? "all checks passed" : "some checks FAILED");
  return gFailures == 0 ? 0 : 1;
}
