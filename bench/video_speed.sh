#!/bin/sh
# How fast the preview host writes each video format, and what the files are like: real music
# (extremetuxracer-data's race1-jt.ogg, 53.7 s) at 1280x720, 30 fps.
#
#   bench/video_speed.sh [PROGRAM [BASELINE]]   (default: build/release/host/velquorandine-preview)
#
# For each of .mp4, .webm and a transparent .webm (--background transparent): the median wall
# time of RUNS runs (GNU time's, whole process), how many times real time that is, the median
# peak memory, the file size, and the SSIM of the file against the module's own frames (the same
# render written raw to standard output), by ffmpeg's ssim filter. A second PROGRAM (BASELINE)
# runs in turn with the first, run by run, and the median of the pairs' ratios is given too.
#
# Last, the .mp4 against the encoder alone: the same frames (written once in Y'CbCr 4:2:0 to a
# file) and the same sound encoded by the ffmpeg program's libx264 and AAC at the host's
# settings (-preset medium -crf 18, AAC 192k, +faststart), the time that the whole render
# (decoding, analysis, the module, conversion, encoding) cannot go below.
#
# RUNS (default 3) sets the runs; SECONDS_OF_MUSIC (default: the whole track) cuts the music;
# CPUS (a taskset list such as 0,1; default: every processor) pins every timed command, as a
# machine with that many processors would run it.
#
# Needs ffmpeg, GNU time (/usr/bin/time, Debian package: time), awk and, with CPUS, taskset
# (bench/whole_process_timing.sh times the runs).
set -eu

program=${1:-build/release/host/velquorandine-preview}
baseline=${2:-}
runs=${RUNS:-3}
music=/usr/share/games/etr/music/race1-jt.ogg
size=1280x720
fps=30
[ -x "$program" ] || { echo "no program at $program (build the release preset first)" >&2; exit 1; }
[ -r "$music" ] || { echo "no $music (Debian package: extremetuxracer-data)" >&2; exit 1; }
. "$(dirname "$0")/whole_process_timing.sh"
for tool in ffmpeg ffprobe awk; do
  command -v "$tool" >/dev/null || { echo "$tool is not on PATH" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vq-video-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
sound=$work/music.wav
ffmpeg -hide_banner -loglevel error -i "$music" ${SECONDS_OF_MUSIC:+-t "$SECONDS_OF_MUSIC"} \
  -c:a pcm_s16le "$sound"
seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$sound")

# report NAME FILE: the median wall time, real time and peak of FILE's runs.
report() {
  wall=$(median "$2" 1)
  awk -v n="$1" -v w="$wall" -v p="$(median "$2" 3)" -v s="$seconds" -v r="$runs" \
    'BEGIN { printf "%s: median of %d runs %.2f s wall, %.2fx real time, peak %.0f MB\n", n, r, w, s / w, p / 1024 }'
}

# ssim FILE [RENDER OPTIONS]: the SSIM of FILE against the module's frames.
ssim() {
  file=$1
  shift
  "$program" render -q --size "$size" --fps "$fps" "$@" -o - "$sound" |
    ffmpeg -hide_banner -nostats -f rawvideo -pix_fmt rgba -video_size "$size" -framerate "$fps" \
      -i - -i "$file" -lavfi "[1:v][0:v]ssim" -f null - 2>&1 |
    awk '/SSIM/ { for (i = 1; i <= NF; ++i) if ($i ~ /^All:/) { sub("All:", "", $i); print $i } }'
}

# case_of NAME EXTENSION [RENDER OPTIONS]
case_of() {
  name=$1
  extension=$2
  shift 2
  out=$work/out$extension
  base=$work/base$extension
  : >"$work/ours"
  : >"$work/theirs"
  echo "== $name"
  run=0
  while [ "$run" -lt "$runs" ]; do
    timed "$work/ours" "$program" render -q --size "$size" --fps "$fps" "$@" -o "$out" "$sound"
    if [ -n "$baseline" ]; then
      timed "$work/theirs" "$baseline" render -q --size "$size" --fps "$fps" "$@" -o "$base" \
        "$sound"
    fi
    run=$((run + 1))
  done
  report "$program" "$work/ours"
  echo "  size: $(stat -c %s "$out") bytes, SSIM $(ssim "$out" "$@")"
  if [ -n "$baseline" ]; then
    report "$baseline" "$work/theirs"
    echo "  size: $(stat -c %s "$base") bytes, SSIM $(ssim "$base" "$@")"
    ratios "$work/ours" "$work/theirs" 1 >"$work/ratios"
    echo "  wall time over the baseline's, median of the pairs: $(median "$work/ratios" 1)"
  fi
}

echo "machine: $(nproc) processors${CPUS:+, pinned to $CPUS}; load: $(uptime)"
echo "music: $seconds s of $(basename "$music") at $size, $fps fps"
case_of "mp4" .mp4
case_of "webm" .webm
case_of "transparent webm" .webm --background transparent

echo "== .mp4 against the encoder alone: libx264 + AAC on the same frames and sound"
frames=$work/frames.yuv
"$program" render -q --size "$size" --fps "$fps" -o - "$sound" |
  ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt rgba -video_size "$size" \
    -framerate "$fps" -i - -vf scale=out_color_matrix=bt709:out_range=tv -pix_fmt yuv420p \
    -f rawvideo "$frames"
: >"$work/ours"
: >"$work/theirs"
run=0
while [ "$run" -lt "$runs" ]; do
  timed "$work/ours" "$program" render -q --size "$size" --fps "$fps" -o "$work/out.mp4" "$sound"
  timed "$work/theirs" ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p \
    -video_size "$size" -framerate "$fps" -i "$frames" -i "$sound" -map 0:v -map 1:a \
    -c:v libx264 -preset medium -crf 18 -c:a aac -b:a 192k -movflags +faststart "$work/alone.mp4"
  run=$((run + 1))
done
report "the host" "$work/ours"
report "ffmpeg alone" "$work/theirs"
rm -f "$frames"
