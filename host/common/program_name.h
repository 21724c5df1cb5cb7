// The program's name, as its messages begin.
#pragma once

namespace vq::host {

inline constexpr const char *kProgram = "velquorandine-preview";

} // namespace vq::host
