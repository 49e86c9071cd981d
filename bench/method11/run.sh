#!/usr/bin/env bash
# Method 11 side by side with gzip.
#  - Speed: a self-extracting file with one 30 MB method-11 member, run into an empty folder,
#    against `gzip -dc` and `libdeflate-gunzip -c` of the same bytes compressed by zlib at level 9
#    with an 8 KB window, each writing its file into the same folder; best of several runs.
#  - Size: member data of method 11 against that 8 KB-window gzip stream (and gzip -9 with its
#    usual 32 KB window, for reference), for the 30 MB source, its text and binary parts, and
#    every file the delivered archives carry.
#   bench/method11/run.sh [BUILD_DIR] [SOURCE]
# BUILD_DIR defaults to build/bench (the bench preset). SOURCE defaults to 20 MB of C headers
# from /usr/include followed by 10 MB of shared libraries from /usr/lib, in name order.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/bench}
runs=7
zum=$build/archiver/zum
tool=$build/bench/method11/bench_method11_tool

work=$(mktemp -d "${TMPDIR:-/tmp}/zum-bench11.XXXXXX")
trap 'rm -rf "$work"' EXIT

# zlib level 9 with a window of 2^13 bytes, in the gzip format.
cat >"$work/gz8k.py" <<'EOF'
import sys, zlib
data = open(sys.argv[1], 'rb').read()
c = zlib.compressobj(9, zlib.DEFLATED, 16 + 13)
open(sys.argv[2], 'wb').write(c.compress(data) + c.flush())
EOF

if [ $# -ge 2 ]; then
  cp "$2" "$work/BIG.DAT"
else
  python3 - "$work/BIG.DAT" <<'EOF'
import os, sys
out = open(sys.argv[1], 'wb')
def take(paths, limit):
    n = 0
    for p in paths:
        try:
            data = open(p, 'rb').read()
        except OSError:
            continue
        data = data[:limit - n]
        out.write(data)
        n += len(data)
        if n == limit:
            return
    sys.exit('not enough source files')
headers = sorted(os.path.join(r, f) for r, _, fs in os.walk('/usr/include') for f in fs
                 if f.endswith('.h'))
lib = '/usr/lib/x86_64-linux-gnu'
libs = sorted(os.path.join(lib, f) for f in os.listdir(lib)
              if '.so' in f and not os.path.islink(os.path.join(lib, f))
              and os.path.isfile(os.path.join(lib, f)))
take(headers, 20000000)
take(libs, 10000000)
EOF
fi
size=$(stat -c %s "$work/BIG.DAT")

(cd "$work" && "$OLDPWD/$zum" a -m 11 big.zum BIG.DAT >/dev/null)
"$zum" sfx "$work/big.zum" "$work/big-sfx" >/dev/null
chmod +x "$work/big-sfx"
python3 "$work/gz8k.py" "$work/BIG.DAT" "$work/big.gz"
mkdir "$work/out"

best() { sort -n | head -1; }
now() { date +%s.%N; }
declare -a t_sfx t_gzip t_libdeflate
for _ in $(seq "$runs"); do
  rm -f "$work/out/BIG.DAT"; sync
  t0=$(now); (cd "$work/out" && "$work/big-sfx" >/dev/null); t1=$(now)
  t_sfx+=("$(echo "$t1 - $t0" | bc -l)")
  cmp "$work/BIG.DAT" "$work/out/BIG.DAT"
  rm -f "$work/out/BIG.DAT"; sync
  t0=$(now); gzip -dc "$work/big.gz" >"$work/out/BIG.DAT"; t1=$(now)
  t_gzip+=("$(echo "$t1 - $t0" | bc -l)")
  cmp "$work/BIG.DAT" "$work/out/BIG.DAT"
  rm -f "$work/out/BIG.DAT"; sync
  t0=$(now); libdeflate-gunzip -c "$work/big.gz" >"$work/out/BIG.DAT"; t1=$(now)
  t_libdeflate+=("$(echo "$t1 - $t0" | bc -l)")
  cmp "$work/BIG.DAT" "$work/out/BIG.DAT"
done
s=$(printf '%s\n' "${t_sfx[@]}" | best)
g=$(printf '%s\n' "${t_gzip[@]}" | best)
l=$(printf '%s\n' "${t_libdeflate[@]}" | best)
printf 'extracting %d bytes, best of %d runs\n' "$size" "$runs"
printf '  self-extracting file (method 11): %.4f s  %6.1f MB/s\n' "$s" "$(echo "$size / $s / 1000000" | bc -l)"
printf '  gzip -dc (8 KB window):           %.4f s  %6.1f MB/s\n' "$g" "$(echo "$size / $g / 1000000" | bc -l)"
printf '  libdeflate-gunzip -c:             %.4f s  %6.1f MB/s\n' "$l" "$(echo "$size / $l / 1000000" | bc -l)"
printf '  method 11 vs gzip -dc: %.2fx as fast; vs libdeflate: %.2fx\n' \
  "$(echo "$g / $s" | bc -l)" "$(echo "$l / $s" | bc -l)"

# Sizes: the member data of method 11 against the 8 KB-window gzip stream.
head -c 20000000 "$work/BIG.DAT" >"$work/TEXT.DAT"
tail -c +20000001 "$work/BIG.DAT" >"$work/BIN.DAT"
total11=0
total8k=0
row() {  # name path
  local m11 g8 g9
  "$tool" encode "$2" "$work/row.m11" 2>/dev/null
  python3 "$work/gz8k.py" "$2" "$work/row.gz"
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
