# shellcheck shell=bash
# The virtual display and the sound server of the tests that open windows or play sound, each
# of the test's own so that nothing of the machine's desktop or sound answers. Sourced by such a
# test (`. "$(dirname "$0")/support/display_and_sound.sh"`), which then calls:
#
#   need_tools HINT TOOL...   exits 77 (skipped) naming the first TOOL that is not installed and
#                             HINT (what installs it)
#   start_display WxH         Xvfb on a display number it picks itself; exports DISPLAY
#   start_sound               PulseAudio with a null sink, vqsink, as the default (its monitor
#                             holds what is played into it): no system daemon, no autospawn, its
#                             socket in $work/run; exports PULSE_SERVER and PULSE_CLIENTCONFIG
#
# The starts need `work` (the test's folder, the current one, with a run/ folder of mode 700 for
# the sound server), `deadline` (seconds to wait for each) and the test's own `fail MESSAGE`.
# Every process the test starts goes into `pids`; they are ended when the test exits.

pids=()
stop_started() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap stop_started EXIT

need_tools() {
  local hint=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed ($hint)"
      exit 77
    fi
  done
}

start_display() {
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>display.txt >xvfb.log 2>&1 &
  pids+=($!)
  local _
  for _ in $(seq 1 $((deadline * 10))); do
    [ -s display.txt ] && break
    sleep 0.1
  done
  [ -s display.txt ] || fail "Xvfb did not start: $(cat xvfb.log)"
  export DISPLAY=":$(cat display.txt)"
}

start_sound() {
  export PULSE_SERVER="unix:$work/run/native"
  printf 'autospawn = no\n' >client.conf
  export PULSE_CLIENTCONFIG="$work/client.conf"
  # -n: no default.pa (nothing of the machine's own setup); as root, which CI is, it still runs
  # as a per-user daemon, with a warning.
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
    --load="module-native-protocol-unix socket=$work/run/native auth-anonymous=1" \
    --load="module-null-sink sink_name=vqsink rate=44100" \
    --load="module-always-sink" >pulse.log 2>&1 &
  pids+=($!)
  local end=$((SECONDS + deadline))
  until pactl info >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || fail "PulseAudio did not start"
    sleep 0.2
  done
  pactl set-default-sink vqsink
}
