#!/usr/bin/env bash
# The Windows replay program's -o (velquorandine-replay.exe under Wine) never destroys what the
# replay reads, nor what is not a file: its record file (under its own name, another spelling
# of it and a hard link), the module it loaded and its profile are refused by file identity, a
# folder is refused, and a replay that fails leaves the earlier file as it was. Each refusal
# comes before anything is written, and no temporary file is left behind by any case.
#   replay_output_windows_test.sh NATIVE_BUILD WINE_RUN REPLAY_EXE MODULE_DLL WORK
# NATIVE_BUILD is a native build folder of the same tree (build/release), for the host that
# makes the record file.
set -euo pipefail

native=$1
wine_run=$2
replay_exe=$3
dll=$4
work=$5

preview=$native/host/velquorandine-preview
if [ ! -x "$preview" ]; then
  echo "missing $preview: build the native preset first (cmake --build --preset release)" >&2
  exit 1
fi
command -v ffmpeg >/dev/null || { echo "missing ffmpeg (scripts/install-deps host)" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/made"
cd "$work/made"
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" -ac 2 tone.wav
"$preview" analyse tone.wav -o music.vqrec --size 64x32 -q
head -c "$(($(stat -c %s music.vqrec) - 100))" music.vqrec >cut.vqrec
cp "$dll" module.dll
printf '[Velquorandine]\nMinHue=4\n' >p.ini

#   what | arguments (in the case's folder) | status | in the message | the file kept as it was
cases=(
  "its record file|music.vqrec -o music.vqrec|2|is the input|music.vqrec"
  "its record file spelt another way|music.vqrec -o ./sub/../music.vqrec|2|is the input|music.vqrec"
  "its record file through a hard link|music.vqrec -o hard.vqrec|2|is the input|music.vqrec"
  "the module it loaded|music.vqrec --module module.dll -o module.dll|2|is the input|module.dll"
  "its profile|music.vqrec --settings-at 3=p.ini -o p.ini|2|is the input|p.ini"
  "a folder|music.vqrec -o sub|2|is a folder|sub/keep.txt"
  "a replay that fails|cut.vqrec -o hashes.txt|1|truncated at frame|hashes.txt"
)
number=0
for entry in "${cases[@]}"; do
  IFS='|' read -r what arguments want_status want_text kept <<<"$entry"
  folder=$work/case-$number
  number=$((number + 1))
  cp -r "$work/made" "$folder"
  mkdir "$folder/sub"
  echo keep >"$folder/sub/keep.txt"
  echo earlier >"$folder/hashes.txt"
  ln "$folder/music.vqrec" "$folder/hard.vqrec"
  before=$(md5sum <"$folder/$kept")
  # The arguments are paths in the case's folder, given whole, as the build hands them over.
  whole=()
  for argument in $arguments; do
    case "$argument" in
      -* | [0-9]=*) whole+=("${argument/=/=$folder/}") ;;
      *) whole+=("$folder/$argument") ;;
    esac
  done
  [[ "$arguments" == *--module* ]] || whole+=(--module "$folder/module.dll")
  status=0
  "$wine_run" "$replay_exe" "${whole[@]}" --size 16x8 >"$folder.out" 2>"$folder.err" || status=$?
  if [ "$status" != "$want_status" ] || ! grep -qF -- "$want_text" "$folder.err"; then
    echo "FAILED: $what: status $status (want $want_status), saying:"
    cat "$folder.err"
    exit 1
  fi
  [ "$(md5sum <"$folder/$kept")" = "$before" ] || { echo "FAILED: $what: $kept was changed"; exit 1; }
  left=$(find "$folder" -name '*.vq-part~*')
  [ -z "$left" ] || { echo "FAILED: $what: left $left"; exit 1; }
  echo "ok: $what ($(head -n 1 "$folder.err"))"
done

# A replay that succeeds replaces the earlier file, whole, and leaves no temporary file.
folder=$work/case-ok
cp -r "$work/made" "$folder"
echo earlier >"$folder/hashes.txt"
"$wine_run" "$replay_exe" "$folder/music.vqrec" --module "$folder/module.dll" --size 16x8 \
  -o "$folder/hashes.txt" 2>"$folder.err" || { echo "FAILED: the replay: $(cat "$folder.err")"; exit 1; }
frames=$(grep -vc '^#' "$folder/hashes.txt")
[ "$frames" -gt 0 ] || { echo "FAILED: no frame hashes in $folder/hashes.txt"; exit 1; }
left=$(find "$folder" -name '*.vq-part~*')
[ -z "$left" ] || { echo "FAILED: the replay left $left"; exit 1; }
echo "ok: the earlier file replaced by $frames frame hashes"
echo "replay output test passed"
