#!/bin/sh
# The peak memory of each video format against the ffmpeg program encoding the same frames with
# the same encoders and settings: 20 s of real music (extremetuxracer-data's race1-jt.ogg) at
# 30 fps, at each size given (default 1280x720 1920x1080 3840x2160).
#
#   bench/video_memory.sh [PROGRAM [SIZE...]]   (default: build/release/host/velquorandine-preview)
#
# For each format: the host's peak resident memory writing the file (GNU time's maximum RSS),
# and ffmpeg's writing the same file from the host's raw frames (render -o -, piped; only
# ffmpeg's own memory is counted) and the same sound, with the host's encoder settings and as
# many encoder threads as the host uses (THREADS, default: the processors this shell may use).
# The last column is the ratio, host over ffmpeg. The machine's load (uptime) is printed first,
# as memory depends little on it but the run's own speed does. To see a machine with fewer
# processors, run the whole script under taskset (taskset -c 0,1 bench/video_memory.sh): the
# host and nproc both count the processors they may use.
#
# Needs ffmpeg, GNU time (/usr/bin/time, Debian package: time) and nproc.
set -eu

program=${1:-build/release/host/velquorandine-preview}
[ "$#" -gt 0 ] && shift
sizes=${*:-1280x720 1920x1080 3840x2160}
threads=${THREADS:-$(nproc)}
music=/usr/share/games/etr/music/race1-jt.ogg
seconds=${SECONDS_OF_MUSIC:-20}
fps=30
[ -x "$program" ] || { echo "no program at $program (build the release preset first)" >&2; exit 1; }
[ -r "$music" ] || { echo "no $music (Debian package: extremetuxracer-data)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (Debian package: time)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not on PATH" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vq-memory-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
sound=$work/music.wav
ffmpeg -hide_banner -loglevel error -i "$music" -t "$seconds" -c:a pcm_s16le "$sound"

# peak FILE: the maximum resident set in MB that GNU time wrote into FILE.
peak() { awk '{ printf "%d", $1 / 1024 }' "$1"; }

# case NAME EXTENSION "RENDER OPTIONS" "FFMPEG OUTPUT OPTIONS"
case_of() {
  name=$1
  extension=$2
  options=$3
  encoder=$4
  # shellcheck disable=SC2086 # the options are words
  /usr/bin/time -f %M -o "$work/ours" "$program" render -q --size "$size" --fps "$fps" \
    --threads "$threads" $options -o "$work/ours$extension" "$sound"
  # shellcheck disable=SC2086
  "$program" render -q --size "$size" --fps "$fps" --threads "$threads" $options -o - "$sound" |
    /usr/bin/time -f %M -o "$work/theirs" ffmpeg -hide_banner -loglevel error -y \
      -f rawvideo -pix_fmt rgba -video_size "$size" -framerate "$fps" -i - -i "$sound" \
      -map 0:v -map 1:a -threads "$threads" $encoder "$work/theirs$extension"
  ours=$(peak "$work/ours")
  theirs=$(peak "$work/theirs")
  printf '%-10s %-18s %8s MB %8s MB %6s\n' "$size" "$name" "$ours" "$theirs" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"
  rm -f "$work/ours$extension" "$work/theirs$extension"
}

colours="-vf scale=out_color_matrix=bt709:out_range=tv"
h264="$colours -pix_fmt yuv420p -c:v libx264 -preset medium -crf 18 -c:a aac -b:a 192k"
vp9="-c:v libvpx-vp9 -crf 30 -b:v 0 -deadline realtime -cpu-used 8 -lag-in-frames 0 -row-mt 1"
vp9="$vp9 -c:a libopus -b:a 160k"
echo "load: $(uptime)"
echo "threads: $threads; $seconds s at $fps fps"
printf '%-10s %-18s %11s %11s %6s\n' size format host ffmpeg ratio
for size in $sizes; do
  case_of mp4 .mp4 "" "$h264 -movflags +faststart"
  case_of mkv .mkv "" "$h264"
  case_of webm .webm "" "$colours -pix_fmt yuv420p $vp9"
  case_of "transparent webm" .webm "--background transparent" "$colours -pix_fmt yuva420p $vp9"
  case_of mov .mov "" "$colours -pix_fmt yuv444p10le -c:v prores_ks -profile:v 4444 -c:a aac -b:a 192k"
  case_of nut .nut "" "-c:v rawvideo -pix_fmt rgba -c:a pcm_f32le"
done
