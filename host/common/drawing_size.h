// The module's drawing size for a picture is a player-kit rule now: playerkit/drawing_size.h.
// Kept for the includes of work begun before it moved.
#pragma once

#include "playerkit/drawing_size.h"
