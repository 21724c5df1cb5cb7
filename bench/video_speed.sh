#!/bin/sh
# How fast the preview host writes each video format, and what the files are like: 30 s of real
# music (extremetuxracer-data's race1-jt.ogg) at 1280x720, 30 fps.
#
#   bench/video_speed.sh [PROGRAM [BASELINE]]   (default: build/release/host/velquorandine-preview)
#
# For each of .mp4, .webm and a transparent .webm (--background transparent): the wall time
# (median of farm-bench's runs, with its peak memory), the file size, and the SSIM of the file
# against the module's own frames (the same render written raw to standard output), by ffmpeg's
# ssim filter. A second PROGRAM (BASELINE) runs side by side with the first, pair by pair, and
# farm-bench gives the ratio of the two.
#
# Last, the .mp4 against the encoder alone, side by side: the same frames (written once in
# Y'CbCr 4:2:0 to a file) and the same sound encoded by the ffmpeg program's libx264 and AAC at
# the host's settings (-preset medium -crf 18, AAC 192k, +faststart), the time that the whole
# render (decoding, analysis, the module, conversion, encoding) cannot go below.
#
# Needs farm-bench, ffmpeg and awk. RUNS (default 3) sets farm-bench's runs.
set -eu

program=${1:-build/release/host/velquorandine-preview}
baseline=${2:-}
runs=${RUNS:-3}
music=/usr/share/games/etr/music/race1-jt.ogg
seconds=30
size=1280x720
fps=30
[ -x "$program" ] || { echo "no program at $program (build the release preset first)" >&2; exit 1; }
[ -r "$music" ] || { echo "no $music (Debian package: extremetuxracer-data)" >&2; exit 1; }
for tool in farm-bench ffmpeg awk; do
  command -v "$tool" >/dev/null || { echo "$tool is not on PATH" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vq-video-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
sound=$work/music.wav
ffmpeg -hide_banner -loglevel error -i "$music" -t "$seconds" -c:a pcm_s16le "$sound"

# ssim FILE [RENDER OPTIONS]: the SSIM of FILE against the module's frames.
ssim() {
  file=$1
  shift
  "$program" render -q --size "$size" --fps "$fps" "$@" -o - "$sound" |
    ffmpeg -hide_banner -nostats -f rawvideo -pix_fmt rgba -video_size "$size" -framerate "$fps" \
      -i - -i "$file" -lavfi "[1:v][0:v]ssim" -f null - 2>&1 |
    awk '/SSIM/ { for (i = 1; i <= NF; ++i) if ($i ~ /^All:/) { sub("All:", "", $i); print $i } }'
}

# case NAME EXTENSION [RENDER OPTIONS]
case_of() {
  name=$1
  extension=$2
  shift 2
  out=$work/out$extension
  echo "== $name"
  if [ -n "$baseline" ]; then
    farm-bench -n "$runs" --timeout 1800 \
      --vs "$baseline render -q --size $size --fps $fps $* -o $work/base$extension $sound" \
      -- "$program" render -q --size "$size" --fps "$fps" "$@" -o "$out" "$sound"
    echo "baseline size: $(stat -c %s "$work/base$extension") bytes," \
      "SSIM $(ssim "$work/base$extension" "$@")"
  else
    farm-bench -n "$runs" --timeout 1800 -- \
      "$program" render -q --size "$size" --fps "$fps" "$@" -o "$out" "$sound"
  fi
  echo "size: $(stat -c %s "$out") bytes, SSIM $(ssim "$out" "$@")"
}

case_of "mp4" .mp4
case_of "webm" .webm
case_of "transparent webm" .webm --background transparent

echo "== .mp4 against the encoder alone: libx264 + AAC on the same frames and sound"
frames=$work/frames.yuv
"$program" render -q --size "$size" --fps "$fps" -o - "$sound" |
  ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt rgba -video_size "$size" \
    -framerate "$fps" -i - -vf scale=out_color_matrix=bt709:out_range=tv -pix_fmt yuv420p \
    -f rawvideo "$frames"
farm-bench -n "$runs" --timeout 1800 \
  --vs "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -video_size $size \
-framerate $fps -i $frames -i $sound -map 0:v -map 1:a -c:v libx264 -preset medium -crf 18 \
-c:a aac -b:a 192k -movflags +faststart $work/alone.mp4" \
  -- "$program" render -q --size "$size" --fps "$fps" -o "$work/out.mp4" "$sound"
