#!/usr/bin/env bash
# Runs every preview-host example of the README on a few seconds of real music, as a reader would
# type it: the lines of its ```sh blocks that start with `$host render`, `$host demo`,
# `$host settings` or `velquorandine-preview render|analyse` (continued lines joined), with
# song.* a 4-second cut of a track from Debian's extremetuxracer-data and `other-program` a byte
# counter. Each must exit 0 and leave a non-empty output where it names one.
#   readme_examples_test.sh PREVIEW README [KEEP]
# With KEEP, a folder, what the examples made is left there to look at.
set -euo pipefail

preview=$1
readme=$2
music=/usr/share/games/etr/music/race1-jt.ogg
if [ ! -r "$music" ]; then
  echo "readme_examples_test: $music is missing (Debian package extremetuxracer-data)" >&2
  exit 1
fi
if [ -n "${3:-}" ]; then
  work=$3
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

# The songs the examples name: the same 4 s of music in each container.
for song in song.flac song.m4a song.ogg; do
  ffmpeg -v error -ss 20 -t 4 -i "$music" "$song"
done

# The examples, one command a line, in README order.
examples=$(awk '
  /^```sh$/ { inside = 1; next }
  /^```$/ { inside = 0; next }
  inside {
    line = $0
    sub(/[[:space:]]+#.*$/, "", line)
    if (joined != "") { line = joined " " line; joined = "" }
    if (line ~ /\\$/) { sub(/[[:space:]]*\\$/, "", line); joined = line; next }
    if (line ~ /^\$host (render|demo|settings) / || line ~ /^velquorandine-preview (render|analyse) /)
      print line
  }' "$readme")
[ -n "$examples" ] || { echo "readme_examples_test: no examples found in $readme" >&2; exit 1; }

# What a later example needs from an earlier one: a profile to edit; the two profiles that a
# replay loads midway.
"$preview" settings init my.ini 2>/dev/null
sed 's/^MaxHue=.*/MaxHue=3.000000/' my.ini > warm.ini
sed 's/^MinHue=.*/MinHue=2.000000/' my.ini > cold.ini

failed=0
count=0
while IFS= read -r example; do
  count=$((count + 1))
  command=${example//\$host/\"\$preview\"}
  command=${command/#velquorandine-preview /\"\$preview\" }
  command=${command//other-program/wc -c}
  # settings init refuses to overwrite the profile made above: it gets a fresh name.
  command=${command/settings init my.ini/settings init fresh.ini}
  if ! (eval "$command") >"out.$count" 2>"err.$count"; then
    echo "FAILED: $example" >&2
    cat "err.$count" >&2
    failed=$((failed + 1))
    continue
  fi
  output=$(sed -n 's/.* -o \([^ ]*\).*/\1/p' <<<"$example")
  if [ -n "$output" ] && [ "$output" != - ]; then
    if [ -d "$output" ]; then
      [ -n "$(ls -A "$output")" ] || { echo "FAILED (empty $output): $example" >&2; failed=$((failed + 1)); continue; }
    elif [ ! -s "$output" ]; then
      echo "FAILED (no $output): $example" >&2
      failed=$((failed + 1))
      continue
    fi
  fi
  echo "ok: $example"
done <<<"$examples"
[ "$failed" -eq 0 ] || { echo "readme_examples_test: $failed of $count examples failed" >&2; exit 1; }
echo "readme_examples_test: all $count examples ran"
