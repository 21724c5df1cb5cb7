#!/usr/bin/env bash
# The live window end to end, on a virtual display (Xvfb): `play` on a steady tone with SDL's
# dummy audio driver, grabbed from the screen with ffmpeg's x11grab and checked by
# live_shot_check; then resizes (one to 1200x300), a profile edited on disk, keys R, E, H, S and
# Q. Before that, the errors of bad calls, which need no display.
#
#   live_window_test.sh PREVIEW CHECKER WORK_FOLDER
#
# Exits 77 (skipped) after the bad calls when Xvfb, xdotool or ffmpeg is missing. Every wait polls with a generous
# deadline, so a slow machine only makes it take longer.
set -euo pipefail
. "$(dirname "$0")/support/display_and_sound.sh"

preview=$1
checker=$2
work=$3

rm -rf "$work"
mkdir -p "$work/shots"
cd "$work"

# Bad input first, which needs no display: a clear message and status, never a window.
#   expected status | expected text | arguments
bad_cases=(
  "2|give either an AUDIO file or --demo|play"
  "2|give either an AUDIO file or --demo|play --demo song.wav"
  "1|cannot read audio file 'missing.wav'|play missing.wav"
  "2|--fps: '500' is more than 240 frames per second|play --demo --fps 500"
  "2|--size: 'big' is not WIDTHxHEIGHT|play --demo --size big"
  "2|--bands: 'loud' is neither log nor linear|play --demo --bands loud"
  "2|--shots: the folder 'nowhere' does not exist|play --demo --shots nowhere"
  "2|--profile: the folder 'nowhere' does not exist|play --demo --profile nowhere/p.ini"
  "2|--profile: 'shots' is not a regular file|play --demo --profile shots"
  "1|cannot open a window|play --demo"
  "2|--start: 'soon' is not a time|play --demo --start soon"
  "2|--shots: the folder 'nowhere' does not exist|listen --shots nowhere"
  "1|no capture device 'nosuch'|listen --device nosuch"
)
for entry in "${bad_cases[@]}"; do
  IFS='|' read -r want_status want_text arguments <<<"$entry"
  status=0
  # shellcheck disable=SC2086 # the arguments are split on purpose
  # Only X11, and no X display: nothing can open, whatever else the machine has.
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
    timeout 60 "$preview" $arguments >bad.log 2>&1 || status=$?
  if [ "$status" != "$want_status" ] || ! grep -qF -- "$want_text" bad.log; then
    echo "FAILED: '$arguments' ended with $status (want $want_status) saying:"
    cat bad.log
    exit 1
  fi
done
[ ! -e nowhere ] && [ -z "$(ls shots)" ] || { echo "FAILED: a bad call left files"; exit 1; }

# With no display at all, our own message comes first: nothing of SDL's drivers' libraries
# (Wayland's complaint about XDG_RUNTIME_DIR, ALSA's about card 0) before it.
for command in "play --demo" "listen"; do
  # shellcheck disable=SC2086 # the arguments are split on purpose
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER \
    timeout 60 "$preview" $command >bad.log 2>&1 || true
  case "$(head -n 1 bad.log)" in
    *"error: no display to open a window on"* | *"error: cannot listen"*) ;;
    *) echo "FAILED: '$command' without a display first says:"; cat bad.log; exit 1 ;;
  esac
done

need_tools "scripts/install-deps live" Xvfb xdotool ffmpeg

tone_hz=3000
rate=44100
deadline=60 # seconds for each thing awaited


fail() {
  echo "FAILED: $*"
  echo "--- play's output:"
  cat play.log 2>/dev/null || true
  exit 1
}

# A display of our own: Xvfb picks a free number and writes it to fd 3.
start_display 1280x720

# A 3 kHz tone, long enough that it never ends during the test.
ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=$tone_hz:sample_rate=$rate:duration=600" \
  -ac 2 -y tone.wav

SDL_AUDIODRIVER=dummy "$preview" play tone.wav --bands linear --size 640x360 --fps 30 \
  --profile profile.ini --shots shots >play.log 2>&1 &
play=$!
pids+=($play)

window=$(timeout $deadline xdotool search --sync --name '^Velquorandine' | head -n 1) ||
  fail "no window appeared"
end=$((SECONDS + deadline))
until grep -q "keeps time" play.log; do
  [ $SECONDS -lt $end ] || fail "play does not say that it plays silently"
  sleep 0.2
done

# Grabs the window from the screen into $1.
grab() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  ffmpeg -hide_banner -loglevel error -f x11grab -draw_mouse 0 -video_size "${WIDTH}x${HEIGHT}" \
    -i "$DISPLAY+$X,$Y" -frames:v 1 -y "$1"
}

# Grabs until the checker accepts the picture: expect STEP ENHANCE COLOUR [help].
expect() {
  local step=$1 enhance=$2 colour=$3 help=${4:-} end=$((SECONDS + deadline))
  while true; do
    kill -0 "$play" 2>/dev/null || fail "$step: play has ended"
    grab "$step.png"
    if "$checker" "$step.png" $tone_hz $rate "$enhance" "$colour" $help >check.txt; then
      cat check.txt
      return
    fi
    [ $SECONDS -lt $end ] || fail "$step: $(cat check.txt)"
    sleep 0.5
  done
}

key() {
  xdotool key --window "$window" "$1"
}

# 1. The analyser of the tone, in the default colours.
expect started 0 red

# 2. A smaller window: the module draws at the new size. Then a wide low one, where bars as
#    long as a player's (255 rows) would be cut flat at both edges: the decibel window is placed
#    again for the new height, so every bar ends inside the picture. Back to 500x300 for the
#    rest.
xdotool windowsize "$window" 500 300
expect resized 0 red
xdotool windowmove "$window" 0 0
xdotool windowsize "$window" 1200 300
expect wide 0 red whole
xdotool windowsize "$window" 500 300
expect resized-back 0 red

# 3. The profile edited on disk (written whole and moved into place, as editors do): Enhance
#    and the new colours show at once (the module is made to rebuild its gradient after the
#    load); key R rebuilds it again, from the same settings.
cat >profile.new <<'INI'
[Velquorandine]
Inverted=1
Enhance=1
ColouredHighs=0
MinHue=2
MaxHue=2
Brightness=1
Saturation=1
INI
mv profile.new profile.ini
expect edited 1 00FF00
key r
expect rebuilt 1 00FF00

# 4. E switches Enhance back off, through the profile file.
key e
expect switched 0 00FF00
grep -q '^Enhance=0' profile.ini || fail "key E: profile.ini says $(grep Enhance profile.ini)"
grep -q '^MinHue=2.000000' profile.ini || fail "key E lost MinHue: $(cat profile.ini)"

# 5. H lays the key help over the picture; S saves the frame shown, under a name of its own
#    each time, without the help, which is not the module's.
key h
expect help 0 00FF00 help
key s
key s
end=$((SECONDS + deadline))
until [ "$(find shots -name 'tone_at_*.png' | wc -l)" -ge 2 ]; do
  [ $SECONDS -lt $end ] || fail "key S: no two screenshots in shots/: $(ls shots)"
  sleep 0.2
done
for shot in shots/tone_at_*.png; do
  "$checker" "$shot" $tone_hz $rate 0 00FF00 || fail "key S: $shot"
done

# 6. F: full screen. No window manager runs here to grant SDL's request; the window itself is
#    made to cover the display, and the picture follows its real size (the centre row at half
#    its height). F again brings the window back.
geometry() { xdotool getwindowgeometry "$window" | awk '/Geometry/ { print $2 }'; }
windowed=$(geometry)
screen=$(xdotool getdisplaygeometry | tr ' ' x)
key h
key f
end=$((SECONDS + deadline))
until [ "$(geometry)" = "$screen" ]; do
  [ $SECONDS -lt $end ] || fail "key F: the window is $(xdotool getwindowgeometry "$window")"
  sleep 0.2
done
expect fullscreen 0 00FF00
key f
end=$((SECONDS + deadline))
until [ "$(geometry)" = "$windowed" ]; do
  [ $SECONDS -lt $end ] || fail "key F again: the window is $(xdotool getwindowgeometry "$window")"
  sleep 0.2
done
expect windowed 0 00FF00

# 7. Q quits, with status 0.
key q
end=$((SECONDS + deadline))
while kill -0 "$play" 2>/dev/null; do
  [ $SECONDS -lt $end ] || fail "key Q: play is still running"
  sleep 0.2
done
wait "$play" || fail "play ended with status $?"

# 8. A file at 1 Hz, whose sound device buffer used to last 1,024 s and held the window open
#    that long after Q: it ends at once now (the deadline only tells a hang from slowness).
ffmpeg -hide_banner -loglevel error -f lavfi -i "anullsrc=r=8000:cl=mono" -t 30 -ar 1 -y slow.wav
SDL_AUDIODRIVER=dummy "$preview" play slow.wav --fps 30 >play.log 2>&1 &
play=$!
pids+=($play)
window=$(timeout $deadline xdotool search --sync --name '^Velquorandine.*slow' | head -n 1) ||
  fail "no window appeared for the 1 Hz file"
key q
end=$((SECONDS + deadline))
while kill -0 "$play" 2>/dev/null; do
  [ $SECONDS -lt $end ] || fail "key Q: play of a 1 Hz file is still running"
  sleep 0.2
done
wait "$play" || fail "play of a 1 Hz file ended with status $?"
# 9. --start (and -ss): the sound starts playing there, as the window's title shows, and the
#    window counts on from it.
SDL_AUDIODRIVER=dummy "$preview" play tone.wav --fps 30 -ss 5:00 >play.log 2>&1 &
play=$!
pids+=($play)
window=$(timeout $deadline xdotool search --sync --name '^Velquorandine.*tone' | head -n 1) ||
  fail "no window appeared for play --start"
end=$((SECONDS + deadline))
until xdotool getwindowname "$window" | grep -q ' 5:0[0-9] / 10:00'; do
  [ $SECONDS -lt $end ] || fail "play -ss 5:00: the title is $(xdotool getwindowname "$window")"
  sleep 0.2
done
key q
end=$((SECONDS + deadline))
while kill -0 "$play" 2>/dev/null; do
  [ $SECONDS -lt $end ] || fail "key Q: play --start is still running"
  sleep 0.2
done
wait "$play" || fail "play --start ended with status $?"
echo "live window test passed"
