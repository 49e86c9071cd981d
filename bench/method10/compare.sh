#!/usr/bin/env bash
# Method 10 side by side with Unix compress -b13 (13-bit LZW, the nearest outside peer):
#  1. sizes: method-10 member data against compress -b13 output, for several kinds of file;
#  2. speed: a self-extracting file made by `zum a -m 10` and `zum sfx`, run to extract a
#     30,000,000-byte member, against `compress -dc` of the same source, both writing a file,
#     run alternately (bench/rounds.sh): median, minimum and maximum wall time, peak RSS of each
#     program itself, the ratio of the medians (1.0 or more: ours at least as fast).
# Usage: bench/method10/compare.sh [BUILD_DIR] (default build/release; needs archiver/zum).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
zum="$build/archiver/zum"
[ -x "$zum" ] || { echo "no $zum: build first" >&2; exit 1; }
rounds=${RUNS:-11}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/bench/rounds.sh"
cd "$work"

# Sources, fixed by sorting the file lists: C headers (text), shared libraries (binary), and a
# mix of the two.
find /usr/include -type f -name '*.h' | LC_ALL=C sort | xargs cat 2>/dev/null | head -c 20000000 > TEXT.DAT || true
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' | LC_ALL=C sort | xargs cat 2>/dev/null |
  head -c 10000000 > BINARY.DAT || true
cat TEXT.DAT BINARY.DAT > MIXED.DAT
head -c 1000000 TEXT.DAT > SMALL.DAT

member_size() {  # compressed size of the only member of an archive, from zum l
  "$zum" l "$1" | awk -v name="$2" '$1 == name { print $3 }'
}

echo "== sizes (bytes)"
printf '%-11s %10s %10s %10s %8s\n' file original method10 'compress' 'm10/cmp'
for f in SMALL.DAT TEXT.DAT BINARY.DAT MIXED.DAT; do
  "$zum" a -m 10 "${f%.DAT}.ZUM" "$f" > /dev/null
  m10=$(member_size "${f%.DAT}.ZUM" "$f")
  compress -b13 -c "$f" > "$f.Z" || true   # exit 2 only says the file grew
  z=$(stat -c %s "$f.Z")
  printf '%-11s %10s %10s %10s %8.4f\n' "$f" "$(stat -c %s "$f")" "$m10" "$z" \
    "$(echo "$m10 / $z" | bc -l)"
done

echo "== speed: extraction of MIXED.DAT (30,000,000 bytes)"
"$zum" sfx MIXED.ZUM MIXED > /dev/null
mkdir out
extractor() {
  rm -f out/*
  (cd out && timed /dev/null ../MIXED -w)
  cmp out/MIXED.DAT MIXED.DAT
}
decompress() {
  rm -f out/*
  timed out/MIXED.DAT compress -dc MIXED.DAT.Z
  cmp out/MIXED.DAT MIXED.DAT
}
bench_rounds "$rounds" "self-extracting file (method 10)" extractor "compress -dc (-b13 stream)" decompress
