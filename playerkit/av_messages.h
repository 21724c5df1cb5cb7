// What the ffmpeg libraries say about a failure, in our messages rather than on the terminal.
//
// Their own log stays silent (every failure is reported by us, naming the file), but the last
// error they logged on this thread is kept, because it often says more than the error code: an
// Ogg file whose headers are damaged fails with "Invalid data found when processing input",
// while the log said "Header processing failed".
#pragma once

#include <string>

namespace vq::host {

// The text of an AVERROR code: "Invalid data found when processing input".
std::string avErrorText(int averror);

// What went wrong, as the libraries said it: the last error they logged on this thread with the
// code's text after it unless it says it already ("ogg: Header processing failed: Invalid data
// found when processing input"), or the code's text alone when they logged none. Clears the
// kept message.
std::string avFailureText(int averror);

// Routes the libraries' log into the per-thread store below from now on (idempotent).
void collectAvMessages();

// The last error the libraries logged on this thread since the last call, as "ogg: Header
// processing failed: Invalid data found when processing input" (the part that logged it, then
// its words), or empty; clears it.
std::string takeAvMessage();

} // namespace vq::host
