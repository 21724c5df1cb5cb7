#!/bin/sh
# Rendering from a record file against rendering from the audio, side by side: one real track
# (extremetuxracer-data's race1-jt.ogg, 54 s) analysed once into a .vqrec, then the same frames
# drawn to nowhere (--null) from the records and from the audio, at 640x360 and 1280x720; and
# velquorandine-replay printing the frame hashes from the same records.
#
#   bench/replay_speed.sh [BUILD]        (default: build/release)
#
# Every figure is farm-bench's, which times whole processes and pairs the runs of the two
# commands (A B A B ...); quote the median. The ratio is records / audio (below 1: the records
# are faster). Needs farm-bench, and extremetuxracer-data for the track.
set -eu

build=${1:-build/release}
preview=$build/host/velquorandine-preview
replay=$build/module/velquorandine-replay
track=/usr/share/games/etr/music/race1-jt.ogg
for need in "$preview" "$replay"; do
  [ -x "$need" ] || { echo "no program at $need (build the release preset first)" >&2; exit 1; }
done
[ -r "$track" ] || { echo "no $track (Debian package extremetuxracer-data)" >&2; exit 1; }
command -v farm-bench >/dev/null || { echo "farm-bench is not on PATH" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vq-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

for size in 640x360 1280x720; do
  "$preview" analyse "$track" -o "$work/track-$size.vqrec" --size "$size" -q
  echo "==== $size: render --records (A) against render from the audio (B), --null"
  farm-bench -n 7 --vs "$preview render $track --size $size --null -q" -- \
    "$preview" render --records "$work/track-$size.vqrec" --size "$size" --null -q
  echo "==== $size: velquorandine-replay, frame hashes from the records (A) against render --records --hashes (B)"
  # MD5 over every pixel is most of this work: fewer runs, more time.
  farm-bench -n 3 --timeout 300 \
    --vs "$preview render --records $work/track-$size.vqrec --size $size --null -q --hashes -" \
    -- "$replay" "$work/track-$size.vqrec" --size "$size"
done
