// The module's entry point: the static descriptor, the module-wide state and the callbacks.
//
// Everything here is constant-initialised, so loading the library runs none of this code. The
// palette and the peak arrays, once made, stay until a size change replaces them or the library
// is unloaded; the module has no shutdown step of its own.
#include "module/velquorandine.h"

#include "display/renderer.h"
#include "settings/profile.h"

namespace {

constinit Settings gSettings = vq::kDefaultSettings;
constinit vq::DisplayState gDisplay = vq::kFreshDisplay;

void VQ_CALL hook() noexcept {}

int32_t VQ_CALL render(uint32_t *pixels, int32_t width, int32_t height, int32_t pitch,
                       const uint8_t *record) noexcept {
  return vq::renderFrame(gDisplay, gSettings, pixels, width, height, pitch, record);
}

int32_t VQ_CALL saveSettings(const char *path) noexcept {
  vq::saveProfile(gSettings, path);
  return 1;
}

int32_t VQ_CALL loadSettings(const char *path) noexcept {
  vq::loadProfile(gSettings, path);
  return 1;
}

constexpr int32_t kHeaderWord = 0;
constexpr int32_t kFlags = 6;

constinit const ModuleDescriptor kDescriptor = {
    kHeaderWord, vq::kModuleName, kFlags, hook, render, saveSettings, loadSettings,
};

} // namespace

extern "C" VQ_EXPORT const ModuleDescriptor *VQ_CALL QueryModule(void) noexcept {
  return &kDescriptor;
}
