#!/usr/bin/env bash
# One analysis of a real piece of music, drawn three ways at three sizes with the settings
# changed twice midway: by the native preview host, by the native replay program and by the
# Windows replay program with the DLL under Wine. All three hash files must be identical, and
# their hash column must be that of ffmpeg's framemd5 of the host's lossless output (.nut).
#   replay_cross_test.sh NATIVE_BUILD WINE_RUN REPLAY_EXE OBJDUMP WORK
# NATIVE_BUILD is a native build folder of the same tree (build/release), for the host.
set -euo pipefail

native=$1
wine_run=$2
replay_exe=$3
objdump=$4
work=$5

music=/usr/share/games/etr/music/race1-jt.ogg # Debian package extremetuxracer-data
preview=$native/host/velquorandine-preview
replay_native=$native/module/velquorandine-replay
for need in "$preview" "$replay_native"; do
  if [ ! -x "$need" ]; then
    echo "missing $need: build the native preset first (cmake --build --preset release)" >&2
    exit 1
  fi
done
if [ ! -r "$music" ]; then
  echo "missing $music: apt-get install extremetuxracer-data (scripts/install-deps windows)" >&2
  exit 1
fi
command -v ffmpeg >/dev/null || { echo "missing ffmpeg (scripts/install-deps host)" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cd "$work"

# The program carries zlib and its C++ runtime inside: it asks for system DLLs alone.
imports=$("$objdump" -p "$replay_exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $imports; do
  case "$dll" in
    kernel32.dll | advapi32.dll | msvcrt.dll) ;;
    *) echo "$replay_exe imports $dll, which is no system DLL" >&2; exit 1 ;;
  esac
done

# Six seconds from the middle of the track, analysed once.
ffmpeg -v error -ss 20 -t 6 -i "$music" clip.wav
"$preview" analyse clip.wav -o clip.vqrec --size 640x400 -q

# Enhance on before frame 40 (the next frame maps columns to bins anew), then the markers in
# colour, other colours (shown from that frame on) and Enhance off before frame 110.
printf '[Velquorandine]\nEnhance=1\n' >enhance.ini
printf '[Velquorandine]\nEnhance=0\nColouredHighs=1\nMinHue=3\nMaxHue=4.5\n' >coloured.ini
# One profile by a name in the working folder, one by its whole path.
changes=(--settings-at 40=enhance.ini --settings-at 110="$work/coloured.ini")

hashes() { grep -v '^#' "$1" | cut -d, -f6; }

# WIDTH HEIGHT PITCH: under 510 rows; a pitch wider than the width; a tall frame. The module
# draws at each size as it is (--scale 1), so the .nut holds its frames pixel for pixel.
sizes=("320 200 320" "400 300 448" "640 720 640")
for size in "${sizes[@]}"; do
  read -r width height pitch <<<"$size"
  name=${width}x${height}p$pitch
  # .nut: raw RGBA, the host's lossless output
  "$preview" render --records clip.vqrec --size "${width}x$height" --scale 1 --pitch "$pitch" \
    "${changes[@]}" --hashes "host-$name.txt" -o "host-$name.nut" -q
  ffmpeg -v error -i "host-$name.nut" -f framemd5 - >"ffmpeg-$name.txt"
  "$replay_native" clip.vqrec --size "${width}x$height" --scale 1 --pitch "$pitch" \
    "${changes[@]}" -o "native-$name.txt"
  "$wine_run" "$replay_exe" "$work/clip.vqrec" --size "${width}x$height" --scale 1 \
    --pitch "$pitch" "${changes[@]}" -o "$work/wine-$name.txt"

  frames=$(hashes "host-$name.txt" | wc -l)
  [ "$frames" -ge 170 ] || { echo "$name: only $frames frames hashed" >&2; exit 1; }
  cmp "host-$name.txt" "native-$name.txt"
  cmp "host-$name.txt" "wine-$name.txt"
  if ! diff <(hashes "host-$name.txt") <(hashes "ffmpeg-$name.txt") >/dev/null; then
    echo "$name: the hashes differ from ffmpeg's framemd5 of host-$name.nut" >&2
    exit 1
  fi
  echo "$name: $frames frames, host, native replay, Wine replay and ffmpeg agree"
done

# The changes did change the pictures: without them the frames are the same up to frame 39
# and differ after each change.
"$preview" render --records clip.vqrec --size 320x200 --hashes plain.txt --null -q
paste -d' ' <(hashes plain.txt) <(hashes host-320x200p320.txt) |
  awk '{ same = ($1 == $2) }
       NR <= 40 && !same { print "frame " NR - 1 " changed before the first change"; bad = 1 }
       NR > 41 && NR <= 110 && same { kept++ }
       NR > 111 && same { kept2++ }
       END { if (kept > 10 || kept2 > 10) { print "settings changes left frames alike"; bad = 1 }
             exit bad }'
echo "the settings changes show from the frames they are for"
