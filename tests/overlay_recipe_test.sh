#!/usr/bin/env bash
# Runs the README's ffmpeg recipe that lays the transparent .webm over a video (the ```sh line
# that starts with "ffmpeg" and names overlay.webm), as written, on a film of one colour and the
# bars of 4 s of real music, and checks that the film shows through where the module drew
# nothing: a frame's top-left corner keeps the film's colour, and the bars show in the middle.
#   overlay_recipe_test.sh PREVIEW README
set -euo pipefail

preview=$1
readme=$2
music=/usr/share/games/etr/music/race1-jt.ogg
[ -r "$music" ] || { echo "overlay_recipe_test: $music is missing (extremetuxracer-data)" >&2; exit 1; }
recipe=$(awk '/^```sh$/ { inside = 1; next } /^```$/ { inside = 0; next }
              inside && /^ffmpeg / && /overlay\.webm/ { print; exit }' "$readme")
[ -n "$recipe" ] || { echo "overlay_recipe_test: no ffmpeg overlay recipe in $readme" >&2; exit 1; }
output=${recipe##* }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ffmpeg -v error -ss 20 -t 4 -i "$music" song.flac
"$preview" render song.flac -o overlay.webm --background transparent --quiet
# The film: 4 s of one colour (RGB 51, 102, 204) with a sound of its own.
ffmpeg -v error -f lavfi -i "color=c=0x3366cc:s=1280x720:d=4:r=30" -f lavfi -i "sine=f=300:d=4" \
  -shortest -c:v libx264 -pix_fmt yuv420p film.mp4

echo "running: $recipe"
eval "${recipe/#ffmpeg /ffmpeg -v error -y }"
[ -s "$output" ] || { echo "overlay_recipe_test: the recipe made no $output" >&2; exit 1; }

# An 8x8 block's first pixel at 2 s, as R G B.
pixel() { ffmpeg -v error -ss 2 -i "$output" -frames:v 1 -vf "crop=8:8:$1:$2" -f rawvideo \
            -pix_fmt rgb24 - | od -An -tu1 -N3; }
near() { # near R G B EXPECTED_R EXPECTED_G EXPECTED_B: each within 12
  for i in 1 2 3; do
    local got=${!i} want
    want=$(eval echo "\${$((i + 3))}")
    [ $((got > want ? got - want : want - got)) -le 12 ] || return 1
  done
}
read -r r g b < <(pixel 0 0)
near "$r" "$g" "$b" 51 102 204 ||
  { echo "overlay_recipe_test: the corner is ($r, $g, $b), not the film's (51, 102, 204)" >&2; exit 1; }
read -r r g b < <(pixel 636 356)
if near "$r" "$g" "$b" 51 102 204; then
  echo "overlay_recipe_test: the centre row shows only the film, no bars" >&2
  exit 1
fi
audio=$(ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 "$output")
[ "$audio" = aac ] || { echo "overlay_recipe_test: sound '$audio', not the song's AAC" >&2; exit 1; }
echo "overlay_recipe_test: the film shows through the bars, with the song's sound"
