#!/usr/bin/env bash
# The live window in use for about a minute, on a virtual display (Xvfb) with SDL's dummy sound
# driver: an hour of pink noise streamed from a file while the window is resized ten times a
# second, the profile rewritten every 5 s, seeks back and on every 2 s and a screenshot every
# 10 s. Resident memory after a warm-up must stay within a few MB of where it was: neither the
# sound nor anything made per size may pile up.
#
#   live_soak_test.sh PREVIEW WORK_FOLDER [SECONDS [MEMORY]]
#
# MEMORY "unchecked" leaves the memory out (under AddressSanitizer, whose quarantine keeps freed
# blocks resident on purpose) and keeps the rest, which the sanitizers then watch.
# Exits 77 (skipped) when Xvfb, xdotool or ffmpeg is missing (scripts/install-deps live).
set -euo pipefail
. "$(dirname "$0")/support/display_and_sound.sh"

preview=$1
work=$2
seconds=${3:-60}
memory=${4:-checked}

need_tools "scripts/install-deps live" Xvfb xdotool ffmpeg

rm -rf "$work"
mkdir -p "$work/shots"
cd "$work"

deadline=60
warm_up=10       # seconds before the first measure
allowed_kb=6144  # growth allowed from the warm-up to the end

fail() {
  echo "FAILED: $*"
  echo "--- play's output:"
  tail -n 20 play.log 2>/dev/null || true
  exit 1
}

start_display 1024x768

# An hour of pink noise, small as Ogg Vorbis at a low quality: decoded and played as it goes.
ffmpeg -hide_banner -loglevel error -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:duration=3600" \
  -ac 2 -c:a libvorbis -q:a 0 -y noise.ogg

write_profile() {
  printf '[Velquorandine]\nInverted=1\nEnhance=%d\nColouredHighs=0\nMinHue=%s\nMaxHue=240\n' \
    "$1" "$2" >profile.new
  printf 'Brightness=1\nSaturation=1\n' >>profile.new
  mv profile.new profile.ini
}
write_profile 0 0

SDL_AUDIODRIVER=dummy "$preview" play noise.ogg --fps 30 --profile profile.ini --shots shots \
  >play.log 2>&1 &
play=$!
pids+=($play)
window=$(timeout $deadline xdotool search --sync --name '^Velquorandine' | head -n 1) ||
  fail "no window appeared"

# Resident memory of play, in kB.
resident() { awk '/^VmRSS:/ { print $2 }' "/proc/$play/status"; }

start=$SECONDS
step=0
first=""
samples=()
while [ $((SECONDS - start)) -lt "$seconds" ]; do
  kill -0 "$play" 2>/dev/null || fail "play has ended"
  step=$((step + 1))
  xdotool windowsize "$window" $((320 + (step * 37) % 600)) $((200 + (step * 53) % 500))
  [ $((step % 50)) = 0 ] && write_profile $(((step / 50) % 2)) $(((step / 50) % 300))
  [ $((step % 20)) = 0 ] && xdotool key --window "$window" Right
  [ $((step % 20)) = 10 ] && xdotool key --window "$window" Left
  [ $((step % 100)) = 0 ] && xdotool key --window "$window" s
  if [ $((SECONDS - start)) -ge $warm_up ] && [ $((step % 10)) = 0 ]; then
    samples+=("$(resident)")
  fi
  sleep 0.1
done
[ ${#samples[@]} -ge 20 ] || fail "only ${#samples[@]} measures in $seconds s"
xdotool key --window "$window" q
end=$((SECONDS + deadline))
while kill -0 "$play" 2>/dev/null; do
  [ $SECONDS -lt $end ] || fail "key Q: play is still running"
  sleep 0.2
done
wait "$play" || fail "play ended with status $?"

# The middle of the first five measures against the middle of the last five, so that a single
# moment of a buffer more or less does not count.
median5() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
count=${#samples[@]}
before=$(median5 "${samples[@]:0:5}")
after=$(median5 "${samples[@]:$((count - 5)):5}")
shots=$(find shots -name 'noise_at_*.png' | wc -l)
reloads=$(grep -c '^profile reloaded' play.log || true)
echo "$step resizes, $reloads profile reloads, $shots screenshots; resident memory" \
  "$before kB after the warm-up, $after kB at the end ($((after - before)) kB)"
[ "$shots" -ge 1 ] || fail "no screenshot was written"
[ "$reloads" -ge 1 ] || fail "the profile was never reloaded"
if [ "$memory" = checked ]; then
  [ $((after - before)) -le $allowed_kb ] || fail "resident memory grew by $((after - before)) kB"
  [ "$after" -le $((200 * 1024)) ] || fail "an hour's file takes $after kB"
fi
echo "live soak test passed"
