// Text that comes from outside the program (a record file's source name, a device's name, a
// line of a profile) as it is shown in a message or a listing: printable characters as they are,
// control characters escaped, so that nothing read from a file or a device reaches the terminal
// raw (an escape sequence could move the cursor, retitle the window or hide the rest).
#pragma once

#include <string>
#include <string_view>

namespace vq::host {

// `text` with every control character escaped: \n, \r and \t as those two characters, the other
// C0 controls, DEL and the C1 controls (U+0080 .. U+009F) as \xNN of their bytes, and any byte
// that is not part of well-formed UTF-8 as \xNN too. A backslash shows as it is; everything else,
// UTF-8 beyond ASCII included, passes unchanged.
std::string shownText(std::string_view text);

} // namespace vq::host
