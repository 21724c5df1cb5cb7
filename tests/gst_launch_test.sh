#!/usr/bin/env bash
# The plugin from the build folder, found through GST_PLUGIN_PATH and driven by GStreamer's own
# tools, as a user of gst-launch-1.0 or a player would:
#   1. gst-inspect-1.0 lists the element from this plugin file, with its pads and properties;
#   2. a sine from audiotestsrc to PNG frames: the tone's columns lit (live_shot_check);
#   3. a piece of music to PNG frames, checked (gst_frames_check), and to an Ogg file with the
#      picture and the sound, checked with gst-discoverer-1.0; the same piece to raw frames,
#      byte for byte those of `render -o -`;
#   4. playbin with its visualisation switched on and vis-plugin=velquorandine draws the song;
#   5. the guide's (docs/players.md) gst-launch-1.0 examples that write a file run as written, on song.ogg.
#
#   gst_launch_test.sh PLUGIN_FOLDER LIVE_SHOT_CHECK FRAMES_CHECK WORK_FOLDER README PREVIEW
# Exits 77 (skipped) when a GStreamer tool, a plugin of the pipelines or the music is missing.
set -euo pipefail
plugin_folder=$(cd "$1" && pwd)
shot_check=$2
frames_check=$3
work=$4
readme=$5
preview=$6
music=/usr/share/games/etr/music/race1-jt.ogg

skip() {
  echo "gst_launch_test: SKIPPED: $*"
  exit 77
}
fail() {
  echo "gst_launch_test: FAILED: $*" >&2
  exit 1
}
ok() { echo "ok: $*"; }

for tool in gst-inspect-1.0 gst-launch-1.0 gst-discoverer-1.0; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps host)"
done
[ -r "$music" ] || skip "$music is missing (Debian package extremetuxracer-data)"

rm -rf "$work"
mkdir -p "$work"
# The plugin from the build folder, and a registry of this test's own, so that nothing a user
# installed or cached takes its place.
export GST_PLUGIN_PATH=$plugin_folder
export GST_REGISTRY=$work/registry.bin
for element in audiotestsrc audioconvert audioresample decodebin videoconvert pngenc \
               multifilesink theoraenc vorbisenc oggmux playbin tee queue wavenc wavparse; do
  gst-inspect-1.0 "$element" >/dev/null 2>&1 ||
    skip "the GStreamer element $element is missing (scripts/install-deps host)"
done

# ---- 1. gst-inspect-1.0 ----------------------------------------------------------------------
inspect=$(gst-inspect-1.0 velquorandine 2>&1) || fail "gst-inspect-1.0 velquorandine: $inspect"
grep -q "Filename *$plugin_folder/libgstvelquorandine.so" <<<"$inspect" ||
  fail "gst-inspect-1.0 did not take the plugin from $plugin_folder: $inspect"
for pad in "SINK template: 'sink'" "SRC template: 'src'" "audio/x-raw" "video/x-raw" \
           "RGBx" "GstAudioVisualizer"; do
  grep -qF "$pad" <<<"$inspect" || fail "gst-inspect-1.0 velquorandine does not show $pad"
done
for property in inverted enhance coloured-highs min-hue max-hue brightness saturation profile \
                module bands follow-loudness db-floor db-ceiling; do
  grep -qE "^  $property +:" <<<"$inspect" ||
    fail "gst-inspect-1.0 velquorandine does not list the property $property"
done
module=$(sed -n 's/.*String. Default: "\(.*libvelquorandine.so\)"/\1/p' <<<"$inspect")
[ -f "$module" ] || fail "the default module '$module' is not a file"
ok "gst-inspect-1.0 lists velquorandine from $plugin_folder, its pads and properties; the" \
   "default module is $module"

# ---- 2. a sine to PNG frames -----------------------------------------------------------------
# Long enough for the markers that the tone's abrupt start threw up to fall back (a row a frame).
mkdir "$work/sine"
gst-launch-1.0 -q audiotestsrc wave=sine freq=1000 volume=0.5 num-buffers=160 ! audioconvert ! \
  velquorandine bands=linear ! video/x-raw,format=RGBx,width=320,height=200,framerate=30/1 ! \
  videoconvert ! pngenc ! multifilesink location="$work/sine/%04d.png" ||
  fail "the sine pipeline failed"
# The last frames hold the sound's abrupt end, spread over every bar: the fourth from the end is
# the last whose blocks all lie within the tone.
last=$(ls "$work/sine" | sort | tail -4 | head -1)
[ -n "$last" ] || fail "the sine pipeline wrote no frames"
"$shot_check" "$work/sine/$last" 1000 44100 0 red ||
  fail "the sine's steady frame $work/sine/$last does not show the tone's columns"
ok "a 1 kHz sine lights its columns ($(ls "$work/sine" | wc -l) frames)"

# ---- 3. music to PNG frames and to an Ogg file with sound ------------------------------------
# About the first 7 s of the song (its first 160 kB).
song="filesrc location=$music blocksize=4096 num-buffers=40 ! decodebin"
mkdir "$work/music"
gst-launch-1.0 -q $song ! audioconvert ! audioresample ! velquorandine ! \
  video/x-raw,format=RGBx,width=480,height=270,framerate=25/1 ! videoconvert ! \
  pngenc ! multifilesink location="$work/music/%04d.png" || fail "the music to PNG failed"
"$frames_check" "$work/music" 480 270 100 || fail "the music's frames in $work/music"
ok "music to PNG frames: $(ls "$work/music" | wc -l) frames, checked"

gst-launch-1.0 -q $song ! tee name=sound \
  sound. ! queue ! audioconvert ! audioresample ! velquorandine ! \
  video/x-raw,width=320,height=180,framerate=25/1 ! videoconvert ! theoraenc ! \
  oggmux name=mux ! filesink location="$work/music.ogv" \
  sound. ! queue ! audioconvert ! vorbisenc ! mux. || fail "the music to Ogg failed"
about=$(gst-discoverer-1.0 "$work/music.ogv" 2>&1) || fail "gst-discoverer-1.0: $about"
grep -q "video #[0-9]*: Theora" <<<"$about" && grep -q "audio #[0-9]*: Vorbis" <<<"$about" ||
  fail "$work/music.ogv lacks the picture or the sound: $about"
duration=$(sed -n 's/^ *Duration: 0:00:0*\([0-9]*\)\..*/\1/p' <<<"$about")
[ "${duration:-0}" -ge 5 ] || fail "$work/music.ogv lasts only ${duration:-0} s: $about"
gst-launch-1.0 -q filesrc location="$work/music.ogv" ! oggdemux ! theoradec ! videoconvert ! \
  video/x-raw,format=RGB ! pngenc ! multifilesink location="$work/decoded-%04d.png" ||
  fail "the Ogg file's picture does not decode"
mkdir "$work/decoded"
mv "$work"/decoded-*.png "$work/decoded/"
"$frames_check" "$work/decoded" 320 180 100 || fail "the Ogg file's frames"
# The element's own frame rate: 25 frames a second of sound, to its end, so the picture, which
# outlasts the sound by less than a frame, gives the file's duration.
seconds=$(sed -n 's/^ *Duration: 0:00:\([0-9.]*\)$/\1/p' <<<"$about")
decoded=$(ls "$work/decoded" | wc -l)
awk -v s="$seconds" -v n="$decoded" 'BEGIN { d = n - 25 * s; exit !(d > -0.5 && d < 0.5) }' ||
  fail "$decoded frames in $seconds s of $work/music.ogv, not 25 a second"
ok "music to an Ogg file with Theora picture and Vorbis sound, $seconds s, $decoded frames, checked"

# ---- 3b. the same frames as render's -----------------------------------------------------------
# A piece of the song as float WAV, drawn at a fixed decibel window by gst-launch-1.0 and by
# `render -o -` (its undrawn pixels transparent, as the element leaves them): the same bytes,
# so the same frames, the last ones included.
gst-launch-1.0 -q $song ! audioconvert ! audioresample ! \
  audio/x-raw,format=F32LE,rate=44100,channels=2 ! wavenc ! \
  filesink location="$work/piece.wav" || fail "cannot write the song's piece as WAV"
[ -n "$preview" ] || skip "no velquorandine-preview in this build (VQ_BUILD_HOST=OFF)"
for rate in 30/1 30000/1001; do
  gst-launch-1.0 -q filesrc location="$work/piece.wav" ! wavparse ! \
    velquorandine follow-loudness=false db-floor=-70 db-ceiling=-10 ! \
    video/x-raw,format=RGBA,width=320,height=180,framerate=$rate ! \
    filesink location="$work/element.raw" || fail "the element's raw frames at $rate"
  "$preview" render "$work/piece.wav" -o - --size 320x180 --scale 1 --fps "$rate" \
    --db-floor -70 --db-ceiling -10 --background transparent --quiet >"$work/render.raw" ||
    fail "render's raw frames at $rate"
  frames=$(($(stat -c %s "$work/render.raw") / (320 * 180 * 4)))
  [ "$frames" -gt 100 ] || fail "render drew only $frames frames at $rate"
  cmp -s "$work/element.raw" "$work/render.raw" ||
    fail "the element's frames at $rate are not render's ($(stat -c %s "$work/element.raw")" \
         "against $(stat -c %s "$work/render.raw") bytes): $(cmp "$work/element.raw" \
         "$work/render.raw" 2>&1 | head -1)"
  ok "gst-launch-1.0 and render -o - draw the same $frames frames of the song at $rate"
done

# ---- 4. playbin with vis-plugin=velquorandine ------------------------------------------------
gst-launch-1.0 -q $song ! audioconvert ! vorbisenc ! oggmux ! \
  filesink location="$work/song.ogg" || fail "cannot cut the song"
mkdir "$work/playbin"
gst-launch-1.0 -q playbin uri="file://$work/song.ogg" flags=audio+video+vis \
  vis-plugin=velquorandine audio-sink="fakesink sync=false" \
  video-sink="capsfilter caps=video/x-raw,width=400,height=240 ! videoconvert ! \
              video/x-raw,format=RGB ! pngenc ! multifilesink sync=false \
              location=$work/playbin/%05d.png" || fail "playbin with vis-plugin=velquorandine"
"$frames_check" "$work/playbin" 400 240 100 || fail "playbin's frames in $work/playbin"
ok "playbin flags=audio+video+vis vis-plugin=velquorandine: $(ls "$work/playbin" | wc -l)" \
   "frames, checked"

# ---- 5. the README's examples that write a file ----------------------------------------------
mkdir "$work/readme"
cp "$work/song.ogg" "$work/readme/song.ogg"
examples=$(awk '
  /^```sh$/ { inside = 1; next }
  /^```$/ { inside = 0; next }
  inside {
    line = $0
    sub(/^[[:space:]]+/, "", line)
    if (joined != "") { line = joined " " line; joined = "" }
    if (line ~ /\\$/) { sub(/[[:space:]]*\\$/, "", line); joined = line; next }
    if (line ~ /^gst-launch-1.0 / && line ~ /filesink location=/) print line
  }' "$readme")
[ -n "$examples" ] || fail "no gst-launch-1.0 example that writes a file in $readme"
count=0
while IFS= read -r example; do
  output=$(sed -n 's/.*filesink location=\([^ ]*\).*/\1/p' <<<"$example")
  (cd "$work/readme" && eval "${example/gst-launch-1.0/gst-launch-1.0 -q}") ||
    fail "the README's example failed: $example"
  [ -s "$work/readme/$output" ] || fail "the README's example wrote no $output: $example"
  count=$((count + 1))
done <<<"$examples"
ok "the README's $count gst-launch-1.0 example(s) that write a file ran as written"
