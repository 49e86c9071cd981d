#!/usr/bin/env bash
# Packing side by side: zum a with each method and with best (and method 11 at its levels,
# through the bench tool) against compress -b13, gzip -9, zlib level 9 with an 8 KB window, pigz -9 and
# zstd -19 -T0, on the 30 MB mix of bench/method11/corpus.py, its 20 MB of text and its 10 MB of
# binaries, or on a set of ten 30 MB members (300 MB: INPUT `set`; zum packs the folder of members,
# the peers their concatenation, and method 11's levels 1 and 9 are zum's -m 11:1 and -m 11:9).
# All sides of one input run alternately (bench/rounds.sh): median, minimum and
# maximum wall time, peak RSS of each program itself, the first side's median time over each
# side's; then the output sizes.
#   bench/pack/compare.sh [BUILD_DIR] [INPUTS...]
# BUILD_DIR defaults to build/bench; INPUTS (mix, text, binaries, set) to mix, text and binaries.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$(realpath "${1:-build/bench}")
shift || true
inputs=("$@")
[ ${#inputs[@]} -gt 0 ] || inputs=(mix text binaries)
zum=$build/archiver/zum
tool=$build/bench/method11/bench_method11_tool
[ -x "$zum" ] && [ -x "$tool" ] || { echo "build the bench preset first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zum-pack.XXXXXX")
trap 'rm -rf "$work"' EXIT
source bench/rounds.sh
python3 bench/method11/corpus.py "$work/mix"
head -c 20000000 "$work/mix" >"$work/text"
tail -c +20000001 "$work/mix" >"$work/binaries"
if [[ " ${inputs[*]} " == *" set "* ]]; then
  # Each member the mix with a different first line, so that none is a copy of another.
  mkdir "$work/members"
  for ((i = 0; i < 10; i++)); do
    { echo "member $i"; head -c 29999990 "$work/mix"; } >"$work/members/m$i.bin"
  done
  cat "$work/members"/m*.bin >"$work/set"
fi
mkdir "$work/out"

input=
zum_input() { if [ "$input" = set ]; then echo "$work/members"; else echo "$work/$input"; fi; }
zum_with() {  # METHOD [ARCHIVE]
  local archive=$work/out/${2:-m$1.zum}
  rm -f "$archive"
  timed /dev/null "$zum" a -q -m "$1" "$archive" "$(zum_input)"
}
best() { zum_with best; }
m11() { zum_with 11; }
m10() { zum_with 10; }
m9() { zum_with 9; }
m8() { zum_with 8; }
m3() { zum_with 3; }
level() {  # LEVEL
  if [ "$input" = set ]; then
    zum_with "11:$1" "level$1.m11"
    return
  fi
  timed /dev/null "$tool" encode "$work/$input" "$work/out/level$1.m11" --level "$1" 2>/dev/null
}
level1() { level 1; }
level9() { level 9; }
compress13() { timed "$work/out/compress.Z" compress -b13 -c "$work/$input"; }
gzip9() { timed "$work/out/gzip9.gz" gzip -9 -n -c "$work/$input"; }
gzip8k() { timed /dev/null python3 "$root/bench/method11/gzip8k.py" "$work/$input" "$work/out/gzip8k.gz"; }
pigz9() { timed "$work/out/pigz9.gz" pigz -9 -n -c "$work/$input"; }
zstd19() { timed "$work/out/zstd19.zst" zstd -19 -T0 -q -c "$work/$input"; }

for input in "${inputs[@]}"; do
  echo "== $input ($(stat -c %s "$work/$input") bytes)"
  bench_rounds 11 "zum a -m 11" m11 "zum a -m best" best "method 11 --level 1" level1 \
    "method 11 --level 9" level9 \
    "zum a -m 10" m10 "zum a -m 9" m9 "zum a -m 8" m8 "zum a -m 3" m3 \
    "compress -b13" compress13 "gzip -9" gzip9 "zlib 9, 8 KB window (python3)" gzip8k \
    "pigz -9" pigz9 "zstd -19 -T0" zstd19
  echo "sizes in bytes (archives with their 29-byte header and the end marker):"
  for f in m11.zum mbest.zum level1.m11 level9.m11 m10.zum m9.zum m8.zum m3.zum compress.Z gzip9.gz \
    gzip8k.gz pigz9.gz zstd19.zst; do
    printf '  %-12s %10d\n' "$f" "$(stat -c %s "$work/out/$f")"
  done
  rm -f "$work/out"/*
done
