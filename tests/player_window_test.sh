#!/usr/bin/env bash
# Velquorandine in the desktop players that offer GStreamer's visualisations, as their users
# choose it, under a virtual display (Xvfb) with a PulseAudio server of the test's own (a null
# sink), its own D-Bus session and its own home:
#   1. Parole, with "Show visual effects" on and the visualisation "velquorandine" in its
#      settings (xfconf: /audio/visualization-enabled, /audio/visualization-name), plays a song:
#      its window shows the analyser in the colour of the user's profile
#      ($XDG_CONFIG_HOME/velquorandine/velquorandine.ini, green); the profile rewritten (blue)
#      while the song plays, the window shows the new colour.
#   2. Clapper plays the song; its visualisations button's list holds velquorandine, which is
#      chosen, then goom and velquorandine again, four times: no GStreamer-CRITICAL line (as a
#      frame of the last visualisation's format met the next one's caps in Clapper's sink), and
#      the window shows the analyser in the profile's colour.
# Screenshots with ffmpeg's x11grab, checked by player_shot_check.
#
#   player_window_test.sh PLUGIN_FOLDER|installed CHECKER CLAPPER_DRIVER WORK_FOLDER
#
# PLUGIN_FOLDER: the built plugin's folder (GST_PLUGIN_PATH); "installed": the plugin the
# installed package put in GStreamer's own folder. Exits 77 (skipped) when a player or a tool is
# missing (scripts/install-deps live players). Every wait polls with a generous deadline.
set -euo pipefail
. "$(dirname "$0")/support/display_and_sound.sh"

plugins=$1
checker=$2
driver=$3
work=$4
song=/usr/share/games/etr/music/race1-jt.ogg

need_tools "scripts/install-deps live players" parole clapper gjs xfconf-query dbus-run-session pulseaudio pactl Xvfb ffmpeg
[ -r "$song" ] || { echo "SKIPPED: $song is missing (extremetuxracer-data)"; exit 77; }

# The whole test inside a D-Bus session of its own (Parole's settings live in xfconfd, which
# the session starts on demand); this script runs again inside it.
if [ -z "${VQ_PLAYER_TEST_SESSION:-}" ]; then
  rm -rf "$work"
  mkdir -p "$work/run" "$work/home"
  chmod 700 "$work/run"
  export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config"
  export XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
  VQ_PLAYER_TEST_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
cd "$work"

deadline=120

fail() {
  echo "FAILED: $*"
  for log in pulse.log parole.log clapper.log; do
    [ -s "$log" ] && { echo "--- $log:"; tail -n 30 "$log"; }
  done
  exit 1
}

# The plugin: the build's, through GST_PLUGIN_PATH, or only what is installed. A registry of the
# test's own (in its home's cache), so that nothing cached elsewhere answers.
if [ "$plugins" != installed ]; then
  export GST_PLUGIN_PATH=$plugins
fi
gst-inspect-1.0 velquorandine >inspect.txt 2>&1 || fail "GStreamer does not find velquorandine: $(cat inspect.txt)"

# A sound server of our own that nothing else reaches, with a null sink as the default.
start_sound

start_display 1024x768

# The user's profile: one hue at full saturation and value, the peak markers in it too.
profile=$XDG_CONFIG_HOME/velquorandine/velquorandine.ini
write_profile() { # HUE (sextants)
  mkdir -p "$(dirname "$profile")"
  printf '[Velquorandine]\nMinHue=%s\nMaxHue=%s\nSaturation=1\nBrightness=1\nColouredHighs=1\n' \
    "$1" "$1" >"$profile.new"
  mv "$profile.new" "$profile"
}

# Screenshots of the whole screen until one shows the analyser in COLOUR, within the deadline;
# says how long it took. shows_analyser NAME COLOUR
shows_analyser() {
  local started=$SECONDS tries=0
  until ffmpeg -hide_banner -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1024x768 \
          -i "$DISPLAY" -frames:v 1 "$1.png" >/dev/null 2>&1 &&
        "$checker" "$1.png" "$2" >"$1.txt"; do
    tries=$((tries + 1))
    [ $((SECONDS - started)) -lt 60 ] || { cat "$1.txt" 2>/dev/null || echo "no screenshot: ffmpeg x11grab failed"; return 1; }
    sleep 0.2
  done
  echo "ok: $(cat "$1.txt") (after $tries earlier screenshots)"
}

# ---- 1. Parole ------------------------------------------------------------------------------
write_profile 2 # green
xfconf-query -c parole -p /audio/visualization-enabled -n -t bool -s true
xfconf-query -c parole -p /audio/visualization-name -n -t string -s velquorandine
parole "$song" >parole.log 2>&1 &
parole_pid=$!
pids+=($parole_pid)
shows_analyser parole-green green || fail "Parole does not show the analyser in the profile's green"
write_profile 4 # blue, while the song plays
shows_analyser parole-blue blue || fail "Parole's picture did not follow the profile to blue"
kill "$parole_pid"
wait "$parole_pid" 2>/dev/null || true

# ---- 2. Clapper -----------------------------------------------------------------------------
gjs "$driver" 1.5 velquorandine goom velquorandine goom velquorandine goom velquorandine \
  goom velquorandine -- "$song" >clapper.log 2>&1 &
clapper_pid=$!
pids+=($clapper_pid)
end=$((SECONDS + deadline))
until grep -q '^chosen' clapper.log; do
  kill -0 "$clapper_pid" 2>/dev/null || fail "Clapper ended before the choices were made"
  [ $SECONDS -lt $end ] || fail "Clapper did not get through its visualisations"
  sleep 0.2
done
grep -q '^listed: .*\bvelquorandine\b' clapper.log ||
  fail "Clapper's visualisations button does not list velquorandine"
shows_analyser clapper-blue blue || fail "Clapper does not show the analyser in the profile's blue"
if grep -q 'GStreamer.*CRITICAL' clapper.log; then
  fail "switching visualisations in Clapper: $(grep -c 'GStreamer.*CRITICAL' clapper.log)" \
       "GStreamer-CRITICAL lines"
fi
echo "ok: Clapper switched between velquorandine and goom 9 times without a GStreamer-CRITICAL line"
