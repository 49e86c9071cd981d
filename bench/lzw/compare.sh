#!/usr/bin/env bash
# Side by side: a self-extracting file holding one method-9 member of about 30 MB (compress -b13
# output of a mixed corpus of text and binaries, its 3-byte header removed) extracted by our
# extractor, against compress -dc of the same .Z file writing the same output file.
# Prints the best wall time of several runs each, the ratio, and the peak resident memory.
#
#   bench/lzw/compare.sh [BUILD_DIR] [RUNS]     (BUILD_DIR defaults to build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
runs=${2:-5}
zum=$build/archiver/zum
[ -x "$zum" ] || { echo "no $zum: build first (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lzw-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The corpus: C and C++ headers, Perl and Python sources (text), then programs and libraries of
# the system (binaries); just under the largest expanded size a member header may state.
size=29700000
{
  find /usr/include /usr/share/perl* /usr/lib/python3* -type f \
    \( -name '*.h' -o -name '*.py' -o -name '*.pm' -o -name '*.pl' \) -print0 2>/dev/null |
    sort -z | xargs -0 cat 2>/dev/null | head -c 18000000 || true
  for f in /usr/bin/cmake /usr/bin/ctest /usr/lib/x86_64-linux-gnu/libstdc++.so.6 /usr/bin/*; do
    [ -f "$f" ] && cat "$f"
  done 2>/dev/null | head -c 14000000 || true
} | head -c $size > "$work/CORPUS.BIN"
[ "$(stat -c %s "$work/CORPUS.BIN")" -eq $size ] || { echo "corpus too small" >&2; exit 1; }

compress -b13 -c "$work/CORPUS.BIN" > "$work/corpus.Z"

# A stored archive gives the header (name, sizes, CRC); method 9 and the compress data replace
# the method and the data.
(cd "$work" && "$OLDPWD/$zum" a -m 2 stored.zum CORPUS.BIN > /dev/null)
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
stored = open(f"{work}/stored.zum", "rb").read()
z = open(f"{work}/corpus.Z", "rb").read()[3:]
header = bytearray(stored[:29])
assert header[0] == 0x1A and header[1] == 2
size = struct.unpack_from("<I", header, 15)[0]
header[1] = 9
struct.pack_into("<I", header, 15, len(z))
open(f"{work}/lzw.zum", "wb").write(bytes(header) + z + stored[29 + size:])
PY
"$zum" sfx "$work/lzw.zum" "$work/SFX" > /dev/null
chmod +x "$work/SFX"

# Best wall time and peak RSS of a program run in its own fresh folder; its standard output goes
# to the file named by the first argument (CORPUS.BIN for compress, nowhere for the extractor).
measure() {
  local to=$1 best="" rss=0
  shift
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/run" && mkdir "$work/run"
    (cd "$work/run" && /usr/bin/time -f "%e %M" -o "$work/time" "$@" > "$to")
    cmp -s "$work/run/CORPUS.BIN" "$work/CORPUS.BIN" || { echo "wrong output: $*" >&2; exit 1; }
    read -r t m < "$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    [ "$m" -gt "$rss" ] && rss=$m
  done
  echo "$best $rss"
}

read -r ours ours_rss < <(measure /dev/null "$work/SFX")
read -r theirs theirs_rss < <(measure CORPUS.BIN compress -dc "$work/corpus.Z")

printf '%-34s %8s %12s\n' "" "seconds" "peak RSS KB"
printf '%-34s %8s %12s\n' "extractor, method 9 member" "$ours" "$ours_rss"
printf '%-34s %8s %12s\n' "compress -dc" "$theirs" "$theirs_rss"
awk -v a="$ours" -v b="$theirs" -v n="$size" 'BEGIN {
  printf "corpus %d bytes; compress -dc time / extractor time: %.2f\n", n, b / a }'
