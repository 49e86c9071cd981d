#!/usr/bin/env bash
# The DOS programs: their sizes, and in DOSBox (headless) the time GALLERY.EXE takes to unpack
# at a fixed 7,800 cycles (about a 386DX at 33 MHz) and at cycles=max, and the length of the
# wipe's animation at 7,800 cycles.
#   bench/dos/run.sh [BUILD_DIR] [RUNS]     (default build/release, 11 runs)
# Each time is a DOSBox run with the program less the same run with an empty batch file,
# taken alternately; the median, min and max of the differences are printed.
set -euo pipefail
build=${1:-build/release}
runs=${2:-11}
dist=$build/distribution
for f in "$build/dos/ZUMSFX.EXE" "$dist/GALLERY.EXE" "$dist/SUITE.EXE" "$dist/WIPE.EXE"; do
  [ -f "$f" ] || { echo "missing $f: build the release preset first" >&2; exit 1; }
done

echo "== sizes (bytes)"
for f in "$build/dos/ZUMSFX.EXE" "$dist/WIPE.EXE" "$dist/GALLERY.EXE" "$dist/SUITE.EXE"; do
  printf '%-12s %8d\n' "$(basename "$f")" "$(stat -c %s "$f")"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c" "$work/d" "$work/home"
cp "$dist/GALLERY.EXE" "$dist/WIPE.EXE" "$work/d/"

# One DOSBox run of the batch line $2 at cycles $1; prints its wall time in seconds.
dosbox_seconds() {
  rm -rf "$work/c"/*
  cat >"$work/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
cycles=$1
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work/c"
mount d "$work/d"
c:
$2
exit
CONF
  local start end
  start=$(date +%s.%N)
  HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 \
    dosbox -conf "$work/dosbox.conf" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

# Median, min and max of the program's time less the empty run's, over alternate pairs.
measure() {
  local cycles=$1 line=$2 what=$3 diffs=()
  for _ in $(seq "$runs"); do
    local with without
    with=$(dosbox_seconds "$cycles" "$line")
    without=$(dosbox_seconds "$cycles" "rem")
    diffs+=("$(awk -v a="$with" -v b="$without" 'BEGIN { print a - b }')")
  done
  printf '%s\n' "${diffs[@]}" | sort -g | awk -v what="$what" -v n="$runs" '
    { v[NR] = $1 }
    END { printf "%-40s median %.2f s  min %.2f s  max %.2f s  (%d pairs)\n", what, v[int((n + 1) / 2)], v[1], v[n], n }'
}

echo "== DOSBox 0.74, less an empty run"
measure 7800 'D:\GALLERY.EXE >NUL' "GALLERY.EXE unpack, cycles=7800"
measure max 'D:\GALLERY.EXE >NUL' "GALLERY.EXE unpack, cycles=max"
measure 7800 'D:\WIPE.EXE' "WIPE.EXE animation, cycles=7800"
