// The video encoders' own settings on the command line (render and demo): --crf and --preset
// for H.264, --vp9-crf and --vp9-speed for VP9, --aac-bitrate and --opus-bitrate for the sound.
// The defaults are EncoderOptions' (render_options.h); each value is checked against the range
// the encoder takes, and a bad one is refused naming the option and the range.
#pragma once

#include "host/cli/command_options.h"
#include "host/render/render_options.h"

namespace vq::host {

void addEncoderOptions(OptionSet &set, EncoderOptions &encoder);

} // namespace vq::host
