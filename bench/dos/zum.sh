#!/usr/bin/env bash
# ZUM.EXE, the archiver on DOS: its size and SUITE.EXE's, what method 11 makes of SUITE's
# documents and GALLERY's pictures beside host zum -m 11 (packed in DOSBox at full speed), and
# in DOSBox at cycles=7800 (about a 386DX at 33 MHz) the time to pack SUITE's documents and to
# unpack them, ZUM.EXE X against the DOS self-extracting file of the same archive (the peer).
# Each time is a DOSBox run less an empty DOSBox run; the two sides alternate (which goes first
# alternates too), and median, min and max of the pairs' times are printed.
#   bench/dos/zum.sh [BUILD_DIR] [PAIRS] [PICTURES]   (default build/release, 11 pairs, every
#                                                     picture; PICTURES=0 skips the gallery)
set -euo pipefail
build=$(realpath "${1:-build/release}")
pairs=${2:-11}
pictures=${3:-all}
zum_exe=$build/dos-cpp/ZUM.EXE
stub=$build/dos/ZUMSFX.EXE
zum=$build/archiver/zum
docs=$build/distribution/suite_dos
gallery=$build/distribution/gallery
for f in "$zum_exe" "$stub" "$zum" "$build/distribution/SUITE.EXE"; do
  [ -f "$f" ] || { echo "missing $f: build the release preset first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c" "$work/d" "$work/home" "$work/docs" "$work/pics"
cp "$zum_exe" "$stub" "$work/d/"
cp "$docs"/*.TXT "$work/docs/"
if [ "$pictures" = all ]; then
  cp "$gallery"/* "$work/pics/"
elif [ "$pictures" -gt 0 ]; then
  find "$gallery" -type f | sort | head -n "$pictures" | xargs -I{} cp {} "$work/pics/"
fi

size() { stat -c %s "$1"; }
echo "== sizes (bytes)"
printf '%-12s %8d   (goal 49152, stretch 32768)\n' ZUM.EXE "$(size "$zum_exe")"
printf '%-12s %8d   (goal 81920)\n' SUITE.EXE "$(size "$build/distribution/SUITE.EXE")"

# One DOSBox run of the batch line $1 with C: holding the files of $2; prints its wall time.
dosbox_seconds() {
  local line=$1 files=${2:-} cycles=${3:-7800}
  rm -rf "$work/c" && mkdir -p "$work/c"
  [ -n "$files" ] && cp -r "$files"/. "$work/c/"
  cat >"$work/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
cycles=$cycles
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work/c"
mount d "$work/d"
c:
$line
exit
CONF
  local start end
  start=$(date +%s.%N)
  HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 3600 \
    dosbox -conf "$work/dosbox.conf" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

echo "== method 11: ZUM.EXE (DOSBox) against host zum -m 11"
for set in docs pics; do
  [ -n "$(ls "$work/$set")" ] || continue
  dosbox_seconds 'D:\ZUM.EXE A /M:11 C:\OUT.ZUM C:\ >NUL' "$work/$set" max >/dev/null
  ours=$(size "$work/c/OUT.ZUM")
  (cd "$work/$set" && "$zum" a -q -m 11 "$work/host.zum" -- *)
  theirs=$(size "$work/host.zum")
  rm -f "$work/host.zum"
  awk -v s="$set" -v a="$ours" -v b="$theirs" \
    'BEGIN { printf "%-6s ZUM.EXE %9d  zum %9d  %+.2f %%  (goal within 5 %%)\n", s, a, b, (a - b) * 100 / b }'
done

# Median, min and max of a list of numbers on standard input.
summary() {
  sort -g | awk '{ v[NR] = $1 } END {
    printf "median %8.2f s  min %8.2f s  max %8.2f s", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

# measure WHAT A_NAME A_LINE A_FILES B_NAME B_LINE B_FILES: pairs of runs, alternating.
measure() {
  local what=$1 an=$2 al=$3 af=$4 bn=$5 bl=$6 bf=$7 a_times=() b_times=()
  for i in $(seq "$pairs"); do
    local empty a b
    empty=$(dosbox_seconds "rem")
    if ((i % 2)); then
      a=$(dosbox_seconds "$al" "$af")
      b=$(dosbox_seconds "$bl" "$bf")
    else
      b=$(dosbox_seconds "$bl" "$bf")
      a=$(dosbox_seconds "$al" "$af")
    fi
    a_times+=("$(awk -v x="$a" -v e="$empty" 'BEGIN { print x - e }')")
    b_times+=("$(awk -v x="$b" -v e="$empty" 'BEGIN { print x - e }')")
  done
  printf '%-24s %-14s %s\n' "$what" "$an" "$(printf '%s\n' "${a_times[@]}" | summary)"
  printf '%-24s %-14s %s  (%d pairs)\n' "" "$bn" "$(printf '%s\n' "${b_times[@]}" | summary)" \
    "$pairs"
}

# The documents' archive, by ZUM.EXE, and its DOS self-extracting file, for the unpacking.
mkdir -p "$work/packed"
dosbox_seconds 'D:\ZUM.EXE A C:\DOCS.ZUM C:\ >NUL' "$work/docs" max >/dev/null
cp "$work/c/DOCS.ZUM" "$work/packed/"
"$zum" sfx --stub dos "$work/packed/DOCS.ZUM" "$work/d/DOCS.EXE" >/dev/null

echo "== DOSBox, cycles=7800, less an empty run"
measure "pack SUITE's documents" "ZUM A /M:11" 'D:\ZUM.EXE A /M:11 C:\OUT.ZUM C:\ >NUL' \
  "$work/docs" "ZUM A (best)" 'D:\ZUM.EXE A C:\OUT.ZUM C:\ >NUL' "$work/docs"
measure "unpack them" "ZUM X" 'D:\ZUM.EXE X C:\DOCS.ZUM >NUL' "$work/packed" \
  "DOCS.EXE (peer)" 'D:\DOCS.EXE >NUL' ""
