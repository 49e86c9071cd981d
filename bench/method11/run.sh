#!/usr/bin/env bash
# Method 11 side by side with gzip.
#  - Speed: a self-extracting file with one 30 MB method-11 member, run into an empty folder,
#    against `gzip -dc` and `libdeflate-gunzip -c` of the same bytes compressed by zlib at level 9
#    with an 8 KB window, each writing its file into the same folder, run alternately
#    (bench/rounds.sh): median, minimum and maximum wall time, peak RSS of each program itself,
#    the ratios of the medians.
#  - Size: member data of method 11 against that 8 KB-window gzip stream (and gzip -9 with its
#    usual 32 KB window, for reference), for the 30 MB source, its text and binary parts, and
#    every file the delivered archives carry.
#   bench/method11/run.sh [BUILD_DIR] [SOURCE]
# BUILD_DIR defaults to build/bench (the bench preset). SOURCE defaults to 20 MB of C headers
# from /usr/include followed by 10 MB of shared libraries from /usr/lib, in name order.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/bench}
rounds=${ROUNDS:-11}
zum=$build/archiver/zum
tool=$build/bench/method11/bench_method11_tool

work=$(mktemp -d "${TMPDIR:-/tmp}/zum-bench11.XXXXXX")
trap 'rm -rf "$work"' EXIT
source bench/rounds.sh

if [ $# -ge 2 ]; then
  cp "$2" "$work/BIG.DAT"
else
  python3 bench/method11/corpus.py "$work/BIG.DAT"
fi
size=$(stat -c %s "$work/BIG.DAT")

(cd "$work" && "$OLDPWD/$zum" a -m 11 big.zum BIG.DAT >/dev/null)
"$zum" sfx "$work/big.zum" "$work/big-sfx" >/dev/null
chmod +x "$work/big-sfx"
python3 bench/method11/gzip8k.py "$work/BIG.DAT" "$work/big.gz"
mkdir "$work/out"

extractor() {
  rm -f "$work/out/BIG.DAT"
  (cd "$work/out" && timed /dev/null "$work/big-sfx")
  cmp "$work/BIG.DAT" "$work/out/BIG.DAT"
}
gunzip() {
  rm -f "$work/out/BIG.DAT"
  timed "$work/out/BIG.DAT" gzip -dc "$work/big.gz"
  cmp "$work/BIG.DAT" "$work/out/BIG.DAT"
}
libdeflate() {
  rm -f "$work/out/BIG.DAT"
  timed "$work/out/BIG.DAT" libdeflate-gunzip -c "$work/big.gz"
  cmp "$work/BIG.DAT" "$work/out/BIG.DAT"
}
echo "extracting $size bytes"
bench_rounds "$rounds" "self-extracting file (method 11)" extractor "gzip -dc (8 KB window)" gunzip \
  "libdeflate-gunzip -c" libdeflate

# Sizes: the member data of method 11 against the 8 KB-window gzip stream.
head -c 20000000 "$work/BIG.DAT" >"$work/TEXT.DAT"
tail -c +20000001 "$work/BIG.DAT" >"$work/BIN.DAT"
total11=0
total8k=0
row() {  # name path
  local m11 g8 g9
  "$tool" encode "$2" "$work/row.m11" 2>/dev/null
  python3 bench/method11/gzip8k.py "$2" "$work/row.gz"
  m11=$(stat -c %s "$work/row.m11")
  g8=$(stat -c %s "$work/row.gz")
  g9=$(gzip -9 -n -c "$2" | wc -c)
  printf '  %-14s %10d %10d %10d %10d  %+6.1f%%\n' "$1" "$(stat -c %s "$2")" "$m11" "$g8" "$g9" \
    "$(echo "($m11 - $g8) * 100 / $g8" | bc -l)"
  if [ "${3:-}" = sum ]; then
    total11=$((total11 + m11))
    total8k=$((total8k + g8))
  fi
}
echo
echo "sizes in bytes: source, method 11, gzip -9 with an 8 KB window, gzip -9; method 11 against the"
echo "8 KB gzip stream (gzip's 18-byte header and trailer included)"
row "30 MB source" "$work/BIG.DAT"
row "  its text" "$work/TEXT.DAT"
row "  its binaries" "$work/BIN.DAT"
for f in "$build"/distribution/suite/* "$build"/distribution/gallery/*.BMP; do
  [ -f "$f" ] && row "$(basename "$f")" "$f" sum
done
printf '  %-14s %10s %10d %10d %10s  %+6.1f%%\n' "delivered" "" "$total11" "$total8k" "" \
  "$(echo "($total11 - $total8k) * 100 / $total8k" | bc -l)"
