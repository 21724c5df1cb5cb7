// End-to-end: the built library, loaded the way a host loads it, through QueryModule only.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "module/velquorandine.h"

namespace {

constexpr uint32_t kUntouched = 0x00000000u;

// Loads the library once per test process, as a host does, and keeps it loaded: the module
// holds its palette and peak arrays until it is unloaded and has no shutdown step, so a
// dlclose() here would only hand those blocks to the leak checker. The tests below keep to
// state that no other test of this binary changes.
class LoadedModule : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    library = dlopen(VQ_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
      queryModule = reinterpret_cast<QueryModuleFunction>(dlsym(library, "QueryModule"));
    }
  }
  void SetUp() override {
    ASSERT_NE(library, nullptr) << "cannot load " << VQ_MODULE_PATH;
    ASSERT_NE(queryModule, nullptr) << "no QueryModule in " << VQ_MODULE_PATH;
    descriptor = queryModule();
    ASSERT_NE(descriptor, nullptr);
  }

  static inline void *library = nullptr;
  static inline QueryModuleFunction queryModule = nullptr;
  const ModuleDescriptor *descriptor = nullptr;
};

TEST_F(LoadedModule, DescriptorFields) {
  EXPECT_EQ(queryModule(), descriptor) << "every call returns the same descriptor";
  EXPECT_EQ(descriptor->headerWord, 0);
  EXPECT_STREQ(descriptor->displayName, "Velquorandine");
  EXPECT_EQ(descriptor->flags, 6);
  EXPECT_NE(descriptor->hook, nullptr);
  EXPECT_NE(descriptor->render, nullptr);
  EXPECT_NE(descriptor->saveSettings, nullptr);
  EXPECT_NE(descriptor->loadSettings, nullptr);
}

TEST_F(LoadedModule, FirstFrameUsesTheDefaultsAndHookChangesNothing) {
  // Height 10 with full bars shows the whole default palette in column 0, the centre row red;
  // hook() before, between and after frames changes nothing.
  const int32_t width = 2, height = 10;
  AnalysisRecord record{};
  record.firstSpectrum[0] = 255;
  record.secondSpectrum[0] = 255;
  std::vector<uint32_t> pixels(width * height, kUntouched);
  descriptor->hook();
  EXPECT_EQ(descriptor->render(pixels.data(), width, height, width,
                               reinterpret_cast<const uint8_t *>(&record)),
            1);
  descriptor->hook();
  descriptor->hook();
  std::vector<uint32_t> again(width * height, kUntouched);
  descriptor->render(again.data(), width, height, width,
                     reinterpret_cast<const uint8_t *>(&record));

  const uint32_t palette[] = {0xFF0000BF, 0xFF00BFBF, 0xFF00BF00,
                              0xFFBFBF00, 0xFFBF0000, 0xFFBF00BF};
  std::vector<uint32_t> column;
  for (int32_t y = 0; y < height; ++y) {
    column.push_back(pixels[static_cast<size_t>(y * width)]);
  }
  const std::vector<uint32_t> expected = {palette[5], palette[4], palette[3], palette[2],
                                          palette[1], palette[0], palette[1], palette[2],
                                          palette[3], 0xFFFFFFFF};
  EXPECT_EQ(column, expected);
  EXPECT_EQ(again, pixels);
  EXPECT_EQ(pixels[1], kUntouched) << "column 1 shows bin 127, which is silent";
  EXPECT_EQ(pixels[5 * width + 1], 0xFFFFFFFFu) << "silent column: white centre marker";
}

TEST_F(LoadedModule, SettingsCallbacksReturnOne) {
  EXPECT_EQ(descriptor->loadSettings("/nonexistent/folder/profile.ini"), 1);
  EXPECT_EQ(descriptor->saveSettings("/nonexistent/folder/profile.ini"), 1);
}

} // namespace
