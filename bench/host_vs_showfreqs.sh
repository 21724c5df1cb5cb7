#!/bin/sh
# The preview host against ffmpeg's showfreqs filter, in one run on one machine: 60 s of stereo
# pink noise at 30 fps, 1280x720 and 1920x1080, rendered to nowhere and to H.264.
#
#   bench/host_vs_showfreqs.sh [PROGRAM]      (default: build/release/host/velquorandine-preview)
#
# To nowhere: the host with --null, showfreqs with -f null. To H.264: both with the host's
# encoder settings (libx264 -preset medium -crf 18, yuv420p, BT.709 tags, AAC 192k, +faststart),
# muxed with the sound into an .mp4. showfreqs runs at rate=30 (its default is 25) so both make
# the same 1,800 frames. Each time is the best of RUNS runs (default 3), wall clock, so that
# other work on the machine counts as little as it can; the ratio is showfreqs' time over the
# host's (above 1: the host is faster). Needs ffmpeg and awk.
set -eu

program=${1:-build/release/host/velquorandine-preview}
runs=${RUNS:-3}
seconds=60
fps=30
[ -x "$program" ] || { echo "no program at $program (build the release preset first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not on PATH (Debian package: ffmpeg)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vq-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
noise=$work/pink.wav
ffmpeg -hide_banner -loglevel error -f lavfi \
  -i "anoisesrc=color=pink:duration=$seconds:sample_rate=44100:amplitude=0.5" -ac 2 "$noise"

now() { date +%s%N; }

# best_of COMMAND...: the shortest wall time of $runs runs, in seconds; stops on a failure.
best_of() {
  best=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(now)
    if ! "$@" >/dev/null 2>"$work/err"; then
      echo "failed: $*" >&2
      cat "$work/err" >&2
      exit 1
    fi
    took=$(( $(now) - start ))
    if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
    i=$((i + 1))
  done
  awk -v ns="$best" 'BEGIN { printf "%.2f", ns / 1e9 }'
}

x264="-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -colorspace bt709 \
-color_primaries bt709 -color_trc bt709 -c:a aac -b:a 192k -movflags +faststart"

printf '%-10s %-6s %10s %12s %8s\n' size output host showfreqs ratio
for size in 1280x720 1920x1080; do
  filter="[0:a]showfreqs=s=$size:mode=bar:rate=$fps[v]"
  host_null=$(best_of "$program" render "$noise" --null --size "$size" --fps "$fps" -q)
  freqs_null=$(best_of ffmpeg -hide_banner -loglevel error -i "$noise" -filter_complex "$filter" \
    -map "[v]" -f null -)
  # shellcheck disable=SC2086 # $x264 is a list of options
  host_h264=$(best_of "$program" render "$noise" -o "$work/host.mp4" --size "$size" --fps "$fps" -q)
  # shellcheck disable=SC2086
  freqs_h264=$(best_of ffmpeg -hide_banner -loglevel error -y -i "$noise" -filter_complex "$filter" \
    -map "[v]" -map 0:a $x264 "$work/showfreqs.mp4")
  for row in "null $host_null $freqs_null" "H.264 $host_h264 $freqs_h264"; do
    set -- $row
    awk -v size="$size" -v out="$1" -v h="$2" -v f="$3" \
      'BEGIN { printf "%-10s %-6s %8s s %10s s %7.1fx\n", size, out, h, f, f / h }'
  done
done
echo "targets: null at least 10x, H.264 at least 1.2x (showfreqs' time over the host's)"
