#!/usr/bin/env bash
# Side by side: a self-extracting file holding one method-9 member of about 30 MB (compress -b13
# output of a mixed corpus of text and binaries, its 3-byte header removed) extracted by our
# extractor, against compress -dc of the same .Z file writing the same output file.
# Then packing the same corpus: zum a -m 9 and -m 8 against compress -b13. Each comparison runs
# its sides alternately (bench/rounds.sh): median, minimum and maximum wall time, peak RSS of
# each program itself, ratios of the medians.
#
#   bench/lzw/compare.sh [BUILD_DIR] [ROUNDS]   (BUILD_DIR defaults to build/release; ROUNDS 11)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
pairs=${2:-11}
zum=$build/archiver/zum
[ -x "$zum" ] || { echo "no $zum: build first (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }
zum=$(realpath "$zum")

work=$(mktemp -d "${TMPDIR:-/tmp}/lzw-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
source bench/rounds.sh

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
(cd "$work" && "$zum" a -m 2 stored.zum CORPUS.BIN > /dev/null)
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

mkdir "$work/run"
extractor() {
  rm -rf "$work/run" && mkdir "$work/run"
  (cd "$work/run" && timed /dev/null "$work/SFX")
  cmp -s "$work/run/CORPUS.BIN" "$work/CORPUS.BIN" || { echo "wrong output: SFX" >&2; exit 1; }
}
decompress() {
  rm -rf "$work/run" && mkdir "$work/run"
  timed "$work/run/CORPUS.BIN" compress -dc "$work/corpus.Z"
  cmp -s "$work/run/CORPUS.BIN" "$work/CORPUS.BIN" || { echo "wrong output: compress" >&2; exit 1; }
}
echo "== extraction of a method-9 member of $size bytes (compress -b13 data)"
bench_rounds "$pairs" "extractor, method 9 member" extractor "compress -dc" decompress

# Packing: zum a with methods 9 and 8 (width 12 and 13) against compress -b13 of the same file.
pack9() { (cd "$work" && timed /dev/null "$zum" a -m 9 pack9.zum CORPUS.BIN); }
pack8() { (cd "$work" && timed /dev/null "$zum" a -m 8 pack8.zum CORPUS.BIN); }
pack8w13() { (cd "$work" && timed /dev/null "$zum" a -m 8:13 pack8w13.zum CORPUS.BIN); }
compress13() { timed "$work/packed.Z" compress -b13 -c "$work/CORPUS.BIN"; }
echo
echo "== packing $size bytes"
sides=("zum a -m 9" pack9 "compress -b13 -c" compress13 "zum a -m 8" pack8)
"$zum" a -m 8:13 "$work/probe.zum" "$work/CORPUS.BIN" >/dev/null 2>&1 && sides+=("zum a -m 8:13" pack8w13)
bench_rounds "$pairs" "${sides[@]}"
for f in pack9.zum packed.Z pack8.zum pack8w13.zum; do
  [ -f "$work/$f" ] && printf '  %-14s %10d bytes\n' "$f" "$(stat -c %s "$work/$f")"
done
