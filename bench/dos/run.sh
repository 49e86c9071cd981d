#!/usr/bin/env bash
# The DOS programs, the C++ build's (build/<preset>/dos-cpp, a 386 program) against the shipped
# ones (build/<preset>/dos, the 8086 programs as far as they are ready): their sizes side by
# side, and in DOSBox (headless, cycles=7800, about a 386DX at 33 MHz) the time GALLERY.EXE
# takes to unpack with the same archive behind each extractor, and the length of the wipe's
# animation. Each time is a DOSBox run less an empty DOSBox run; the runs of old and new
# alternate (which goes first alternates too), and median, min and max of the pairs' times are
# printed.
#   bench/dos/run.sh [BUILD_DIR] [PAIRS]     (default build/release, 11 pairs; BUILD_DIR built
#                                             with -DZUM_TESTS=ON, for zum-sfx-with-stub)
set -euo pipefail
build=${1:-build/release}
pairs=${2:-11}
old=$build/dos-cpp
new=$build/dos
sfx=$build/tests/dos/zum-sfx-with-stub
archive=$build/distribution/GALLERY.ZUM
for f in "$old/ZUMSFX.EXE" "$old/WIPE.EXE" "$new/ZUMSFX.EXE" "$new/WIPE.EXE" "$sfx" "$archive"; do
  [ -f "$f" ] || { echo "missing $f: build the release preset with -DZUM_TESTS=ON first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c" "$work/d" "$work/home"
"$sfx" "$old/ZUMSFX.EXE" "$archive" "$work/d/OLD.EXE"
"$sfx" "$new/ZUMSFX.EXE" "$archive" "$work/d/NEW.EXE"
cp "$old/WIPE.EXE" "$work/d/OLDWIPE.EXE"
cp "$new/WIPE.EXE" "$work/d/NEWWIPE.EXE"

size() { stat -c %s "$1"; }
echo "== sizes (bytes)        old (C++)   new (shipped)"
for f in ZUMSFX.EXE WIPE.EXE; do
  printf '%-20s %12d %15d\n' "$f" "$(size "$old/$f")" "$(size "$new/$f")"
done
printf '%-20s %12d %15d\n' "GALLERY.EXE" "$(size "$work/d/OLD.EXE")" "$(size "$work/d/NEW.EXE")"
cmp -s "$old/ZUMSFX.EXE" "$new/ZUMSFX.EXE" && echo "(the shipped ZUMSFX.EXE is still the C++ one)"

# One DOSBox run of the batch line $1 at cycles=7800; prints its wall time in seconds.
dosbox_seconds() {
  rm -rf "$work/c"/*
  cat >"$work/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
cycles=7800
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work/c"
mount d "$work/d"
c:
$1
exit
CONF
  local start end
  start=$(date +%s.%N)
  HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 \
    dosbox -conf "$work/dosbox.conf" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

# Median, min and max of a list of numbers on standard input.
summary() {
  sort -g | awk '{ v[NR] = $1 } END {
    printf "median %7.2f s  min %7.2f s  max %7.2f s", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

# measure WHAT OLD_LINE NEW_LINE: pairs of runs, old and new alternating, each less an empty run.
measure() {
  local what=$1 old_line=$2 new_line=$3 old_times=() new_times=()
  for i in $(seq "$pairs"); do
    local empty a b
    empty=$(dosbox_seconds "rem")
    if ((i % 2)); then
      a=$(dosbox_seconds "$old_line")
      b=$(dosbox_seconds "$new_line")
    else
      b=$(dosbox_seconds "$new_line")
      a=$(dosbox_seconds "$old_line")
    fi
    old_times+=("$(awk -v x="$a" -v e="$empty" 'BEGIN { print x - e }')")
    new_times+=("$(awk -v x="$b" -v e="$empty" 'BEGIN { print x - e }')")
  done
  printf '%-32s old  %s\n' "$what" "$(printf '%s\n' "${old_times[@]}" | summary)"
  printf '%-32s new  %s  (%d pairs)\n' "" "$(printf '%s\n' "${new_times[@]}" | summary)" "$pairs"
}

echo "== DOSBox, cycles=7800, less an empty run"
measure "GALLERY.EXE unpack" 'D:\OLD.EXE >NUL' 'D:\NEW.EXE >NUL'
measure "WIPE.EXE animation" 'D:\OLDWIPE.EXE' 'D:\NEWWIPE.EXE'
