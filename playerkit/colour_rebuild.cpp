#include "playerkit/colour_rebuild.h"

#include <array>

namespace vq::host {

void rebuildColours(const ModuleDescriptor &module, int32_t width) {
  // A frame below one row holds no pixel and the module writes none; the buffer is there for a
  // module that would look at its first word all the same.
  constexpr int32_t kNoGradient = -2;
  uint32_t pixel = 0;
  const std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> silence{};
  module.render(&pixel, width, kNoGradient, 0, silence.data());
}

} // namespace vq::host
