#!/usr/bin/env bash
# The live window against a real sound server: PulseAudio of our own (a null sink, no system
# daemon, its own runtime folder) under a virtual display (Xvfb).
#
#   1. listen: a tone played into the sink with paplay shows in the tone's columns of listen's
#      window, which draws the sink's monitor by default.
#   2. play: a click track through SDL's pulseaudio driver, while ffmpeg records the screen
#      (x11grab) and the sink's monitor (pulse) in one process, both stamped by the same clock.
#      The offset of each click's picture against its sound must stay within 35 ms on average
#      and 70 ms at most, and so after the sink's latency is switched midway (a second stream
#      asking for 5 ms makes the null sink render in smaller blocks).
#
#   live_pulse_test.sh PREVIEW CHECKER WORK_FOLDER
#
# Exits 77 (skipped) when PulseAudio, its tools, Xvfb, xdotool or ffmpeg is missing
# (scripts/install-deps live). Every wait polls with a generous deadline.
set -euo pipefail
. "$(dirname "$0")/support/display_and_sound.sh"

preview=$1
checker=$2
work=$3

need_tools "scripts/install-deps live" pulseaudio pactl paplay pacat Xvfb xdotool ffmpeg awk

rm -rf "$work"
mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
cd "$work"

deadline=60

fail() {
  echo "FAILED: $*"
  for log in pulse.log listen.log play.log record.log; do
    [ -s "$log" ] && { echo "--- $log:"; tail -n 30 "$log"; }
  done
  exit 1
}

# A server of our own that nothing else reaches: its own home, runtime folder and socket, no
# autospawn, and a null sink (whose monitor holds what is played into it) as the default.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config"
start_sound

start_display 800x600
export SDL_AUDIODRIVER=pulseaudio

# Waits for a window named like $1 of the process $2 and sets $window. By process, so that the
# window of the program before, which the X server may list for a moment after it ended, is
# never taken for the new one.
find_window() {
  window=$(timeout $deadline xdotool search --sync --pid "$2" --name "$1" | head -n 1) ||
    fail "no window named '$1' appeared"
}

# Waits until file $1 has a line matching $2 (the window opens before the sound is said).
wait_for_line() {
  local end=$((SECONDS + deadline))
  until grep -q "$2" "$1"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

# Grabs the window from the screen into $1.
grab() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  ffmpeg -hide_banner -loglevel error -f x11grab -draw_mouse 0 -video_size "${WIDTH}x${HEIGHT}" \
    -i "$DISPLAY+$X,$Y" -frames:v 1 -y "$1"
}

rate=44100

# ---- 1. listen draws a tone played into the sink ----------------------------------------
tone_hz=3000
ffmpeg -hide_banner -loglevel error -f lavfi \
  -i "sine=frequency=$tone_hz:sample_rate=$rate:duration=120" -ac 2 -y tone.wav
"$preview" listen --list-devices >devices.txt 2>&1 || fail "listen --list-devices: $(cat devices.txt)"
grep -qx "Monitor of Null Output" devices.txt || fail "no monitor among: $(cat devices.txt)"
# A device's name is the sound server's to choose: one holding an escape sequence that would
# clear the screen is listed with it escaped, and --device takes the name as listed.
odd_sink=$(pactl load-module module-null-sink sink_name=vqodd \
  "sink_properties=device.description='Odd$(printf '\033')[2JOut'")
"$preview" listen --list-devices >devices.txt 2>&1 || fail "listen --list-devices: $(cat devices.txt)"
! grep -q "$(printf '\033')" devices.txt || fail "a device's name is listed raw: $(cat -v devices.txt)"
grep -qxF 'Monitor of Odd\x1b[2JOut' devices.txt || fail "no escaped name among: $(cat devices.txt)"
"$preview" listen --device 'Monitor of Odd\x1b[2JOut' --size 320x180 >odd.log 2>&1 &
odd=$!
pids+=($odd)
wait_for_line odd.log "listening to 'Monitor of Odd\\\\x1b\\[2JOut'" || fail "listen --device with the listed name: $(cat -v odd.log)"
kill "$odd" && wait "$odd" 2>/dev/null || true
pactl unload-module "$odd_sink"
"$preview" listen --bands linear --size 640x360 --fps 30 >listen.log 2>&1 &
listen=$!
pids+=($listen)
find_window '^Velquorandine' "$listen"
wait_for_line listen.log "listening to 'Monitor of Null Output' through pulseaudio" ||
  fail "listen does not draw the default output's monitor"
paplay tone.wav &
pids+=($!)
end=$((SECONDS + deadline))
until grab listen.png && "$checker" listen.png $tone_hz $rate 0 red >check.txt; do
  kill -0 "$listen" 2>/dev/null || fail "listen has ended"
  [ $SECONDS -lt $end ] || fail "the tone does not show in listen's window: $(cat check.txt)"
  sleep 0.5
done
echo "listen: $(cat check.txt)"
xdotool key --window "$window" q
wait "$listen" || fail "listen ended with status $?"
kill "${pids[-1]}" 2>/dev/null || true

# ---- 2. play's picture against its sound --------------------------------------------------
# Bursts of 3 kHz, 50 ms long every 0.6 s (off the frame grid), from 1 s on.
ffmpeg -hide_banner -loglevel error -f lavfi \
  -i "aevalsrc='0.5*sin(2*PI*$tone_hz*t)*gte(t,1)*lt(mod(t-1,0.6),0.05)':s=$rate:d=40" \
  -ac 2 -y clicks.wav
fps=60
"$preview" play clicks.wav --bands linear --size 512x288 --fps $fps --db-floor -70 \
  --db-ceiling -10 --stats >play.log 2>&1 &
play=$!
pids+=($play)
find_window '^Velquorandine' "$play"
wait_for_line play.log "^audio: pulseaudio" || fail "play does not play through PulseAudio"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The tone's columns (FFT bins 34 and 35 at 2 columns a bin), just above the centre row: lit
# by the bar while a burst sounds, by a falling peak marker's single row otherwise.
centre=$((HEIGHT / 2))
crop="crop=8:28:66:$((centre - 30))"
seconds=20
# -copyts: both inputs keep the wall-clock times they were stamped with: the screen's in
# microseconds, the monitor's in samples (2.5 ms blocks of 110 analysed). Stopped by SIGINT,
# on which ffmpeg finishes its files.
chunk=110
timeout -s INT $seconds ffmpeg -hide_banner -loglevel error -copyts \
  -f x11grab -framerate $fps -draw_mouse 0 -video_size "${WIDTH}x${HEIGHT}" -i "$DISPLAY+$X,$Y" \
  -f pulse -sample_rate $rate -channels 2 -fragment_size $((4 * chunk)) -i vqsink.monitor \
  -filter_complex "[0:v]$crop,signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=video.txt[v];[1:a]asetnsamples=n=$chunk:p=0,astats=metadata=1:reset=1,ametadata=mode=print:key=lavfi.astats.Overall.RMS_level:file=audio.txt[a]" \
  -map '[v]' -f null - -map '[a]' -f null - >record.log 2>&1 &
record=$!
pids+=($record)
# Midway, the sink's latency changes: a silent stream that asks for 5 ms.
sleep $((seconds / 2))
sink_latency() { pactl list sinks | awk '/^\tLatency:/ { print $2, $3; exit }'; }
echo "sink latency before the switch: $(sink_latency)"
pacat --latency-msec=5 --raw /dev/zero 2>pacat.log &
pids+=($!)
date +%s.%N >switched.txt
sleep 1
echo "sink latency after the switch: $(sink_latency)"
wait "$record" || [ $? = 124 ] || fail "the recording failed"
kill -0 "$play" 2>/dev/null || fail "play ended before the recording did"
xdotool key --window "$window" q
wait "$play" || fail "play ended with status $?"

# Onsets: a click's picture when the crop turns bright, its sound when the level rises; each
# sound onset paired with the nearest picture onset. The grab sees a change at the first grab
# after it, half a grab period late on average: taken off.
awk -v switched="$(cat switched.txt)" -v half_grab="$(awk -v f=$fps 'BEGIN { print 0.5 / f }')" \
    -v rate=$rate '
  function pts(line) { sub(/.*pts:/, "", line); sub(/ .*/, "", line); return line + 0 }
  FILENAME == "video.txt" && /pts:/ { t = pts($0) / 1e6 }
  FILENAME == "video.txt" && /YAVG=/ {
    split($0, kv, "="); y = kv[2] + 0
    if (y > 40 && !lit) { pictures[np++] = t; lit = 1 }
    if (y < 20) lit = 0
  }
  FILENAME == "audio.txt" && /pts:/ { t = pts($0) / rate }
  FILENAME == "audio.txt" && /RMS_level=/ {
    split($0, kv, "="); level = (kv[2] == "-inf") ? -200 : kv[2] + 0
    if (level > -30 && !loud) { sounds[ns++] = t; loud = 1 }
    if (level < -50) loud = 0
  }
  END {
    for (i = 0; i < ns; ++i) {
      best = 1e9
      for (j = 0; j < np; ++j) {
        d = pictures[j] - sounds[i]
        if (d * d < best * best) best = d
      }
      if (best * best > 0.3 * 0.3) { missing++; continue }
      offset = (best - half_grab) * 1000
      half = sounds[i] < switched ? "before" : "after"
      n[half]++; sum[half] += offset
      if (offset * offset > most[half] * most[half]) most[half] = offset
    }
    printf "clicks heard %d, pictured %d, unmatched %d\n", ns, np, missing
    bad = (missing > 0 || n["before"] < 5 || n["after"] < 5)
    for (half in n) {
      mean = sum[half] / n[half]
      printf "picture behind sound %s the latency switch: %d clicks, %+.1f ms on average, " \
             "largest %+.1f ms\n", half, n[half], mean, most[half]
      if (mean > 35 || mean < -35 || most[half] > 70 || most[half] < -70) bad = 1
    }
    exit bad
  }' video.txt audio.txt >offsets.txt || fail "offsets: $(cat offsets.txt)"
cat offsets.txt
echo "live PulseAudio test passed"
