// What Audacious shows of the plugin, the same in every interface: its name in the plugin list
// and its About text; and the sample rate of what plays.
#pragma once

#include <cstdint>

namespace vq::audacious {

inline constexpr const char *kPluginName = "Velquorandine";
inline constexpr const char *kPluginAbout =
    "Velquorandine\n\nA mirrored spectrum analyser: the left channel's bars rise from the centre "
    "row, the right channel's hang from it.\n\nSettings: the profile "
    "$XDG_CONFIG_HOME/velquorandine/velquorandine.ini (~/.config/velquorandine/velquorandine.ini), "
    "read again whenever it changes; velquorandine-preview settings init writes one to edit.";

// The rate of the song that plays (Audacious hands the pieces at it); 44100 when nothing plays.
int32_t playingRate();

} // namespace vq::audacious
