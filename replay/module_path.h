// Where velquorandine-replay finds the module when --module does not say.
#pragma once

#include <string>

namespace vq::replay {

// The module's file name on this platform, in the folder of the running program.
std::string moduleBesideProgram();

} // namespace vq::replay
