#!/usr/bin/env bash
# Runs the examples that the preview host's --help texts show ("Examples:" in render, demo,
# analyse, settings show and settings init; play and listen need a window and a sound server) as
# a reader would type them, on real music from Debian's extremetuxracer-data: song.ogg a 4-second
# cut, song.flac the whole of a 96-second track (an example takes a section from 1:10). Each must
# exit 0 and leave a non-empty output where it names one.
#   help_examples_test.sh PREVIEW
set -euo pipefail

preview=$1
music=/usr/share/games/etr/music
for track in race1-jt freezingpoint; do
  if [ ! -r "$music/$track.ogg" ]; then
    echo "help_examples_test: $music/$track.ogg is missing (extremetuxracer-data)" >&2
    exit 1
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ffmpeg -v error -ss 20 -t 4 -i "$music/race1-jt.ogg" song.ogg
ffmpeg -v error -i "$music/freezingpoint.ogg" song.flac

examples=$(for command in render demo analyse "settings show" "settings init"; do
  # shellcheck disable=SC2086 # the command's words
  "$preview" $command --help | awk '
    /^Examples:$/ { inside = 1; next }
    inside && /^  / { sub(/^  /, ""); print; next }
    { inside = 0 }'
done)
[ -n "$examples" ] || { echo "help_examples_test: no examples in any --help" >&2; exit 1; }

# What `settings show` and --profile read: a profile made first (settings init's own example
# then writes a fresh one).
"$preview" settings init mine.ini 2>/dev/null
failed=0
count=0
while IFS= read -r example; do
  count=$((count + 1))
  case "$example" in
  velquorandine-preview\ *) ;;
  *) echo "FAILED (not a command of velquorandine-preview): $example" >&2
     failed=$((failed + 1)); continue ;;
  esac
  command=${example/#velquorandine-preview /}
  command=${command/settings init mine.ini/settings init fresh.ini}
  # shellcheck disable=SC2086 # the example's words, as typed
  if ! "$preview" $command >"out.$count" 2>"err.$count"; then
    echo "FAILED: $example" >&2
    cat "err.$count" >&2
    failed=$((failed + 1))
    continue
  fi
  output=$(sed -n 's/.* -o \([^ ]*\).*/\1/p' <<<"$example")
  if [ -n "$output" ] && [ ! -s "$output" ]; then
    echo "FAILED (no $output): $example" >&2
    failed=$((failed + 1))
    continue
  fi
  echo "ok: $example"
done <<<"$examples"
[ "$failed" -eq 0 ] || { echo "help_examples_test: $failed of $count examples failed" >&2; exit 1; }
echo "help_examples_test: all $count examples ran"
