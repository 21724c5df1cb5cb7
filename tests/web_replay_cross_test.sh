#!/usr/bin/env bash
# One analysis of a real piece of music, drawn at three sizes with the settings changed twice
# midway, by the native preview host, by the WebAssembly module under Node (web/replay.mjs) and
# in headless Chromium (index.html?records=...), and, where a Windows build is at hand, by the
# Windows replay program with the DLL under Wine: all the hash files must be identical.
#   web_replay_cross_test.sh NATIVE_BUILD PAGE NODE WORK [WIN32_BUILD]
# NATIVE_BUILD is a native build folder of the same tree (build/release), for the host; PAGE the
# web build's page folder (build/web/page).
set -euo pipefail

native=$1
page=$2
node=$3
work=$4
win32=${5:-}
tests=$(cd "$(dirname "$0")" && pwd)

music=/usr/share/games/etr/music/race1-jt.ogg # Debian package extremetuxracer-data
preview=$native/host/velquorandine-preview
if [ ! -x "$preview" ]; then
  echo "missing $preview: build the native preset first (cmake --build --preset release)" >&2
  exit 1
fi
if [ ! -r "$music" ]; then
  echo "missing $music: apt-get install extremetuxracer-data (scripts/install-deps web)" >&2
  exit 1
fi
if [ ! -d "$tests/browser/node_modules/puppeteer-core" ]; then
  echo "missing puppeteer-core: run npm ci in $tests/browser" >&2
  exit 1
fi
command -v ffmpeg >/dev/null || { echo "missing ffmpeg (scripts/install-deps host)" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/site"
cd "$work"

# Six seconds from the middle of the track, analysed once (as in replay_cross_test.sh).
ffmpeg -v error -ss 20 -t 6 -i "$music" clip.wav
"$preview" analyse clip.wav -o clip.vqrec --size 640x400 -q

# Enhance on before frame 40, then the markers in colour, other colours (shown from that frame
# on) and Enhance off before frame 110.
printf '[Velquorandine]\nEnhance=1\n' >enhance.ini
printf '[Velquorandine]\nEnhance=0\nColouredHighs=1\nMinHue=3\nMaxHue=4.5\n' >coloured.ini

# The page's folder as a user has it, with the records and the profiles beside it.
cp "$page"/* site/
cp clip.vqrec enhance.ini coloured.ini site/

wine_replay=
if [ -n "$win32" ] && [ -x "$win32/wine-run" ] && [ -f "$win32/module/velquorandine-replay.exe" ]; then
  wine_replay=$win32/module/velquorandine-replay.exe
fi

# WIDTH HEIGHT PITCH: under 510 rows; a pitch wider than the width; a tall frame.
sizes=("320 200 320" "400 300 448" "640 720 640")
jobs=()
for size in "${sizes[@]}"; do
  read -r width height pitch <<<"$size"
  name=${width}x${height}p$pitch
  # --scale 1: the module draws at each size as it is, as the page and replay.mjs draw.
  "$preview" render --records clip.vqrec --size "${width}x$height" --scale 1 --pitch "$pitch" \
    --settings-at 40=enhance.ini --settings-at 110=coloured.ini --hashes "host-$name.txt" --null -q
  "$node" "$page/replay.mjs" clip.vqrec --size "${width}x$height" --pitch "$pitch" \
    --settings-at 40=enhance.ini --settings-at 110=coloured.ini -o "node-$name.txt"
  if [ -n "$wine_replay" ]; then
    "$win32/wine-run" "$wine_replay" "$work/clip.vqrec" --size "${width}x$height" --scale 1 \
      --pitch "$pitch" --settings-at 40=enhance.ini --settings-at 110=coloured.ini \
      -o "$work/wine-$name.txt"
  fi
  jobs+=("records=clip.vqrec&size=${width}x$height&pitch=$pitch&settings-at=40:enhance.ini&settings-at=110:coloured.ini=$work/browser-$name.txt")
done
"$node" "$tests/browser/page_test.mjs" replay site "${jobs[@]}"

for size in "${sizes[@]}"; do
  read -r width height pitch <<<"$size"
  name=${width}x${height}p$pitch
  frames=$(grep -vc '^#' "host-$name.txt")
  [ "$frames" -ge 170 ] || { echo "$name: only $frames frames hashed" >&2; exit 1; }
  cmp "host-$name.txt" "node-$name.txt"
  cmp "host-$name.txt" "browser-$name.txt"
  agreeing="host, Node and Chromium"
  if [ -n "$wine_replay" ]; then
    cmp "host-$name.txt" "wine-$name.txt"
    agreeing="host, Node, Chromium and the DLL under Wine"
  fi
  echo "$name: $frames frames, $agreeing agree"
done

# The changes did change the pictures: frames 40 and 110 differ from those drawn without them.
"$node" "$page/replay.mjs" clip.vqrec --size 320x200 -o plain.txt
paste -d' ' <(grep -v '^#' plain.txt | cut -d, -f6) <(grep -v '^#' node-320x200p320.txt | cut -d, -f6) |
  awk '{ same = ($1 == $2) }
       NR <= 40 && !same { print "frame " NR - 1 " changed before the first change"; bad = 1 }
       NR > 41 && NR <= 110 && same { kept++ }
       NR > 111 && same { kept2++ }
       END { if (kept > 10 || kept2 > 10) { print "settings changes left frames alike"; bad = 1 }
             exit bad }'
echo "the settings changes show from the frames they are for"
