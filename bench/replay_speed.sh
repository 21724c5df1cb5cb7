#!/bin/sh
# Rendering from a record file against rendering from the audio, side by side: one real track
# (extremetuxracer-data's race1-jt.ogg, 54 s) analysed once into a .vqrec, then the same frames
# drawn to nowhere (--null) from the records and from the audio, at 640x360 and 1280x720; and
# velquorandine-replay printing the frame hashes from the same records.
#
#   bench/replay_speed.sh [BUILD]        (default: build/release)
#
# Whole processes timed by GNU time (bench/whole_process_timing.sh), the runs of the two
# commands in turn (A B A B ...); the medians of the wall and processor times, and of the
# pairs' ratios, records / audio (below 1: the records are faster). CPUS (a taskset list) pins
# every run. Needs extremetuxracer-data for the track.
set -eu

build=${1:-build/release}
preview=$build/host/velquorandine-preview
replay=$build/module/velquorandine-replay
track=/usr/share/games/etr/music/race1-jt.ogg
for need in "$preview" "$replay"; do
  [ -x "$need" ] || { echo "no program at $need (build the release preset first)" >&2; exit 1; }
done
[ -r "$track" ] || { echo "no $track (Debian package extremetuxracer-data)" >&2; exit 1; }
. "$(dirname "$0")/whole_process_timing.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/vq-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# pairs RUNS "COMMAND A" "COMMAND B": RUNS runs of each in turn, then the medians.
pairs() {
  : >"$work/a"
  : >"$work/b"
  run=0
  while [ "$run" -lt "$1" ]; do
    # shellcheck disable=SC2086 # the commands are words
    timed "$work/a" $2
    # shellcheck disable=SC2086
    timed "$work/b" $3
    run=$((run + 1))
  done
  echo "A: wall $(median "$work/a" 1) s, cpu $(median "$work/a" 2) s"
  echo "B: wall $(median "$work/b" 1) s, cpu $(median "$work/b" 2) s"
  ratios "$work/a" "$work/b" 1 >"$work/wall"
  ratios "$work/a" "$work/b" 2 >"$work/cpu"
  echo "A/B: wall $(median "$work/wall" 1), cpu $(median "$work/cpu" 1) (medians of $1 pairs)"
}

for size in 640x360 1280x720; do
  records=$work/track-$size.vqrec
  "$preview" analyse "$track" -o "$records" --size "$size" -q
  echo "==== $size: render --records (A) against render from the audio (B), --null"
  pairs 7 "$preview render --records $records --size $size --null -q" \
    "$preview render $track --size $size --null -q"
  echo "==== $size: velquorandine-replay, frame hashes from the records (A) against render --records --hashes (B)"
  # MD5 over every pixel is most of this work: fewer runs, more time.
  pairs 3 "$replay $records --size $size" \
    "$preview render --records $records --size $size --null -q --hashes -"
done
