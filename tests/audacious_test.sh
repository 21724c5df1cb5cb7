#!/usr/bin/env bash
# The Audacious plugin in Audacious itself, as its user meets it: Audacious's GTK interface (the
# one Debian's Audacious starts with) or its Qt interface (`--qt`) on a virtual display (Xvfb),
# its sound into a PulseAudio null sink of our own, the plugin for that interface switched on in
# Audacious's own configuration, a real song played from the command line:
#   1. Audacious lists the plugin as Velquorandine;
#   2. its window shows the analyser drawing the music (gst_frames_check), in the colour of the
#      user's profile ($XDG_CONFIG_HOME/velquorandine/velquorandine.ini);
#   3. the profile changed on disk while the song plays changes the picture's colour;
#   4. the window made taller than the module's longest bar fills drawn pixel for pixel: the
#      picture fills the larger area, its bars longer than the module's 255 rows (drawn at a
#      fraction of the size and scaled up, drawing_size.h), and still draws the music;
#   5. Audacious quits cleanly, and the plugin said nothing went wrong.
#
#   audacious_test.sh gtk|qt PLUGIN MODULE AREA_CHECK FRAMES_CHECK WORK_FOLDER
#
# Audacious loads plugins only from its own folder, which it finds from where its program is:
# so the test runs a copy of the program in a folder of its own, whose plugin folder holds the
# system's plugins (as links) and this build's plugin, with the module where the package puts
# it. Exits 77 (skipped) when Audacious, PulseAudio, Xvfb, xdotool, ffmpeg, dbus-run-session or
# the music is missing. Every wait polls with a generous deadline.
set -euo pipefail
. "$(dirname "$0")/support/display_and_sound.sh"

interface=$1
# Absolute, since the test works in its own folder.
plugin=$(readlink -f "$2")
module=$(readlink -f "$3")
area_check=$(readlink -f "$4")
frames_check=$(readlink -f "$5")
work=$6
case "$interface" in
  gtk) plugin_name=velquorandine.so interface_option="" ;; # the interface it starts with
  qt) plugin_name=velquorandine-qt.so interface_option=--qt ;;
  *) echo "usage: $0 gtk|qt PLUGIN MODULE AREA_CHECK FRAMES_CHECK WORK_FOLDER" >&2; exit 2 ;;
esac
music=/usr/share/games/etr/music/race1-jt.ogg

need_tools "scripts/install-deps host" audacious pulseaudio pactl Xvfb xdotool ffmpeg dbus-run-session
[ -r "$music" ] || { echo "SKIPPED: $music is missing (extremetuxracer-data)"; exit 77; }
audacious_plugins=$(pkg-config --variable=plugin_dir audacious 2>/dev/null || true)
[ -d "$audacious_plugins" ] || { echo "SKIPPED: Audacious's plugin folder is unknown (audacious-dev)"; exit 77; }

# A session bus of our own, so that Audacious's single-instance check and audtool see only
# this test's Audacious.
if [ -z "${VQ_AUDACIOUS_TEST_BUS:-}" ]; then
  export VQ_AUDACIOUS_TEST_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi

rm -rf "$work"
mkdir -p "$work/run" "$work/home/.config/velquorandine" "$work/grabs"
chmod 700 "$work/run"
cd "$work"

deadline=60

fail() {
  echo "FAILED: $*"
  for log in pulse.log register.log audacious.log; do
    [ -s "$log" ] && { echo "--- $log:"; tail -n 30 "$log"; }
  done
  exit 1
}

# ---- Audacious in a folder of its own ------------------------------------------------------
# The program copied (Audacious takes its folders from the path of its program, links resolved),
# the system's plugins linked in, this build's plugin and module where the package puts them.
prefix=$work/prefix
multiarch_lib=$(dirname "$audacious_plugins")
relative_lib=${multiarch_lib#/usr/}
mkdir -p "$prefix/bin" "$prefix/share" "$prefix/$relative_lib/velquorandine"
cp "$(readlink -f "$(command -v audacious)")" "$prefix/bin/audacious"
ln -s /usr/share/audacious "$prefix/share/audacious"
for kind in "$audacious_plugins"/*/; do
  kind=$(basename "$kind")
  mkdir -p "$prefix/$relative_lib/audacious/$kind"
  for file in "$audacious_plugins/$kind"/*.so; do
    # An installed copy of the plugins stays out: the test is of the build's.
    case "$kind/$(basename "$file")" in
      Visualization/velquorandine.so | Visualization/velquorandine-qt.so) continue ;;
    esac
    ln -s "$file" "$prefix/$relative_lib/audacious/$kind/"
  done
done
plugin_file=$prefix/$relative_lib/audacious/Visualization/$plugin_name
cp "$plugin" "$plugin_file"
cp "$module" "$prefix/$relative_lib/velquorandine/libvelquorandine.so"
audacious=$prefix/bin/audacious
[ "$(readlink -f "$prefix/bin")" = "$(dirname "$(readlink -f "$audacious")")" ] || fail "the copy"

# ---- PulseAudio and Xvfb of our own ----------------------------------------------------------
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config"
start_sound

# ---- 1. the plugin in Audacious's list, switched on in its configuration -------------------
# A first run without an interface, quitting when a short silence has played, finds the
# plugins and writes Audacious's plugin registry; the plugin is then switched on there, the way
# Audacious's settings window records it ("enabled 1" in the plugin's entry).
ffmpeg -hide_banner -loglevel error -f lavfi -i anullsrc=r=44100:cl=stereo -t 0.2 -y silence.wav
env -u DISPLAY timeout $deadline "$audacious" --headless --quit-after-play silence.wav \
  >register.log 2>&1 || fail "Audacious did not start and quit: status $?"
registry=$XDG_CONFIG_HOME/audacious/plugin-registry
[ -s "$registry" ] || fail "Audacious wrote no plugin registry"
awk -v file="$plugin_file" '
  $1 == "vis" { mine = ($2 == file) }
  mine && $1 == "name" { print substr($0, 6) }' "$registry" >listed.txt
[ "$(cat listed.txt)" = Velquorandine ] ||
  fail "the plugin is listed as '$(cat listed.txt)', not Velquorandine"
echo "ok: Audacious lists the plugin as $(cat listed.txt)"
awk -v file="$plugin_file" '
  $1 ~ /^[a-z]+$/ && NF == 2 && $2 ~ /^\// { mine = ($2 == file) }
  mine && $1 == "enabled" { $0 = "enabled 1" }
  { print }' "$registry" >registry.new
mv registry.new "$registry"
# The GTK interface's window for the plugin where nothing covers it (there is no window
# manager): right of the main window. The Qt interface's is moved there once it is open.
cat >>"$XDG_CONFIG_HOME/audacious/config" <<'EOF'

[gtkui]
player_x=0
player_y=0
player_width=780
player_height=500

[gtkui-layout]
item0_name=Velquorandine
item0_pos=-1,810,0,480,270
item_count=1
EOF

# The user's profile: every bar green, markers white.
profile=$XDG_CONFIG_HOME/velquorandine/velquorandine.ini
write_profile() {
  printf '[Velquorandine]\nMinHue=%s\nMaxHue=%s\nSaturation=1.0\nBrightness=1.0\n' "$1" "$1" \
    >"$profile.new"
  mv "$profile.new" "$profile"
}
write_profile 2.0
green=00ff00
blue=0000ff

start_display 1600x800

# ---- 2. the song, drawn in the profile's colour ------------------------------------------------
"$audacious" $interface_option --play "$music" >audacious.log 2>&1 &
player=$!
pids+=($player)
window=$(timeout $deadline xdotool search --sync --onlyvisible --pid "$player" \
  --name '^Velquorandine$' | head -n 1) || fail "no window named Velquorandine appeared"
# The Qt interface opens the plugin's dock as a small window over the main one: moved right of
# it, to the size the GTK interface takes from its configuration. Without a window manager
# xdotool moves it itself; the interface may place it once more a moment after it opens.
if [ "$interface" = qt ]; then
  end=$((SECONDS + deadline))
  until eval "$(xdotool getwindowgeometry --shell "$window")" && [ "$X,$Y" = 810,0 ] &&
    [ "$WIDTH" -ge 400 ]; do
    [ $SECONDS -lt $end ] || fail "the plugin's window does not move to 810,0"
    xdotool windowmove "$window" 810 0 windowsize "$window" 480 290 windowraise "$window" || true
    sleep 0.3
  done
fi

# Grabs the plugin's window into $1 and crops it to the drawing area, setting W H X Y.
grab_area() {
  local WINDOW SCREEN WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$window")"
  ffmpeg -hide_banner -loglevel error -f x11grab -draw_mouse 0 -video_size "${WIDTH}x${HEIGHT}" \
    -i "$DISPLAY+$X,$Y" -frames:v 1 -y window.png || return 1
  read -r W H X Y < <("$area_check" area window.png) || return 1
  ffmpeg -hide_banner -loglevel error -i window.png -vf "crop=$W:$H:$X:$Y" -y "$1"
}

# Waits until the area shows colour $1 and sets $shown to the seconds it took.
wait_for_colour() {
  local start end
  start=$(date +%s.%N)
  end=$((SECONDS + deadline))
  until grab_area shot.png && "$area_check" colour shot.png "$1" >colour.txt 2>&1; do
    kill -0 "$player" 2>/dev/null || fail "Audacious has ended"
    [ $SECONDS -lt $end ] || fail "the analyser is not drawn in $1: $(cat colour.txt)"
    sleep 0.1
  done
  shown=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
}

# Grabs $2 pictures of the area into folder $1, a quarter of a second apart, all of one size.
grab_frames() {
  rm -rf "$1"
  mkdir -p "$1"
  local size=""
  for i in $(seq -w 1 "$2"); do
    grab_area "$1/$i.png" || fail "cannot grab the plugin's window"
    [ -z "$size" ] || [ "$size" = "${W}x$H" ] || fail "the area changed from $size to ${W}x$H"
    size=${W}x$H
    sleep 0.25
  done
}

wait_for_colour $green
echo "ok: the analyser in the profile's colour: $(cat colour.txt)"
grab_frames frames 12
"$frames_check" frames "$W" "$H" 12 || fail "the music does not show in the ${W}x$H area"
echo "ok: the music drawn at ${W}x$H"
first_size="$W $H"

# ---- 3. the profile changed while the song plays ----------------------------------------
write_profile 4.0
wait_for_colour $blue
echo "ok: the profile changed on disk shows within ${shown} s: $(cat colour.txt)"

# ---- 4. a taller window -------------------------------------------------------------------
xdotool windowsize "$window" 640 780
end=$((SECONDS + deadline))
until grab_area shot.png && [ "$W $H" != "$first_size" ] && [ "$H" -gt 700 ]; do
  [ $SECONDS -lt $end ] || fail "the area stays $first_size after the window grew"
  sleep 0.2
done
grab_frames larger 12
"$frames_check" larger "$W" "$H" 12 || fail "the music does not show in the ${W}x$H area"
"$area_check" colour larger/01.png $blue >/dev/null || fail "the larger picture is not all blue"
tallest=0
for frame in larger/*.png; do
  rows=$("$area_check" tallest "$frame")
  [ "$rows" -gt "$tallest" ] && tallest=$rows
done
[ "$tallest" -gt 255 ] ||
  fail "the tallest bar in the ${W}x$H area is $tallest rows: the picture is not filled"
echo "ok: the window made larger: the picture fills ${W}x$H (bars up to $tallest rows) and draws the music"

# ---- 5. Audacious quits cleanly ----------------------------------------------------------
kill -TERM "$player"
status=0
timeout $deadline tail --pid="$player" -f /dev/null || fail "Audacious did not quit"
wait "$player" || status=$?
[ "$status" = 0 ] || fail "Audacious ended with status $status"
if grep -q 'Velquorandine:' audacious.log; then
  fail "the plugin reported: $(grep 'Velquorandine:' audacious.log)"
fi
echo "ok: Audacious quit cleanly"
