// Whether a record file fits how it is used: the picture height it is drawn at, and the sound a
// video is given with it. Each returns the warning to print, or nothing when all is well: a
// mismatch does not stop a render (a picture of records made for another height, or a video of
// another sound, can be what is wanted), but it never passes in silence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/record_format.h"

namespace vq::records {

// Records whose longest bar (the byte their ceiling gives) is longer than half of `drawHeight`,
// the rows the module draws, have their longest bars cut flat at the top and bottom: the warning
// names both heights and the --size to analyse with. `records` names the file.
std::optional<std::string> heightMismatch(const RecordHeader &header, const std::string &records,
                                          int32_t drawHeight);

// The sound given to a video of the records against the one they were analysed from: its file
// name (without folders) and its length in seconds (none when unknown). The warning names what
// differs; lengths within one frame, or within a tenth of a second, are the same.
std::optional<std::string> soundMismatch(const RecordHeader &header, const std::string &records,
                                         const std::string &soundName,
                                         std::optional<double> soundSeconds);

} // namespace vq::records
