#!/usr/bin/env bash
# The extractor of this build against the extractor of a peer build (an older tree built the
# same way, e.g. the commit before the host layer was linked with musl): the same 30 MB member of
# methods 9, 10 and 11 in a self-extracting file made by each build's zum, run alternately
# (bench/rounds.sh, 21 rounds), with `compress -dc` of the same bytes beside them for peak memory.
#   bench/size/extract_compare.sh BUILD_DIR PEER_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "$1")
peer=$(realpath "$2")
size=30000000

work=$(mktemp -d "${TMPDIR:-/tmp}/zum-extract-compare.XXXXXX")
# The members are written to memory where the machine has a RAM disk, so that the disk's noise
# stays out of the times.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  out=$(mktemp -d /dev/shm/zum-extract-compare.XXXXXX)
else
  out="$work/out"
  mkdir "$out"
fi
trap 'rm -rf "$work" "$out"' EXIT
. bench/rounds.sh

# Text-like data: words of a small vocabulary in a skewed mix, with numbers and line ends, so
# that every method has strings to find and the dictionary methods fill and recycle their
# tables.
python3 - "$work/BIG.DAT" "$size" <<'PY'
import random, sys
path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(1991)
letters = "etaoinshrdlcumwfgypbvkjxqz"
words = ["".join(rng.choice(letters[: rng.randint(6, 26)]) for _ in range(rng.randint(2, 9)))
         for _ in range(4000)]
weights = [1 / (i + 1) for i in range(len(words))]
out = bytearray()
while len(out) < size:
    line = rng.choices(words, weights, k=rng.randint(4, 14))
    if rng.random() < 0.3:
        line.append(str(rng.randint(0, 99999)))
    out += (" ".join(line) + "\r\n").encode()
open(path, "wb").write(out[:size])
PY
compress -c "$work/BIG.DAT" >"$work/BIG.Z"

# One extraction into the empty output folder (the last word of the command line names it).
extract() {
  rm -f "$out/BIG.DAT"
  timed /dev/null "$1" -W "$out/"
  cmp -s "$work/BIG.DAT" "$out/BIG.DAT" || { echo "$1: wrong output" >&2; exit 1; }
}
ours() { extract "$work/ours$method"; }
theirs() { extract "$work/peer$method"; }
uncompress() {
  timed "$out/BIG.DAT" compress -dc "$work/BIG.Z"
  cmp -s "$work/BIG.DAT" "$out/BIG.DAT" || { echo "compress -dc: wrong output" >&2; exit 1; }
}

# The machine's load beside the figures: other work on it widens the spread of the times.
load() { printf 'load average (1, 5, 15 min) %s: %s\n' "$1" "$(cut -d ' ' -f 1-3 /proc/loadavg)"; }
load before
for method in 9 10 11; do
  "$build/archiver/zum" a -m "$method" "$work/M$method.ZUM" "$work/BIG.DAT" >/dev/null
  "$build/archiver/zum" sfx "$work/M$method.ZUM" "$work/ours$method" >/dev/null
  "$peer/archiver/zum" sfx "$work/M$method.ZUM" "$work/peer$method" >/dev/null
  printf '\nmethod %s, one member of %d bytes\n' "$method" "$size"
  bench_rounds 21 "extractor, this build" ours "extractor, peer build" theirs \
    "compress -dc (same bytes)" uncompress
done
load after
