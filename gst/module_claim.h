// One element at a time drives the module.
//
// The module keeps everything in static storage: one settings record, one palette, one pair of
// peak arrays, and it takes no locks. Two elements drawing through it at once, even at different
// times of a frame, would race on all of that, and each would also change the other's picture
// (the peaks fall per call, the palette follows the last height). So the process has one claim
// on it: an element takes the claim when it starts (NULL to READY) and gives it back when it
// stops (READY to NULL); a second element that starts meanwhile fails to start with an error
// that says so. Sharing under a lock would keep the memory safe but not the pictures.
#pragma once

namespace vq::gst {

// Takes the claim for `owner`; false if another owner holds it. Taking it twice is fine.
bool claimModule(const void *owner);

// Gives the claim back, if `owner` holds it.
void releaseModule(const void *owner);

} // namespace vq::gst
