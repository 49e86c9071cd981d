#!/usr/bin/env bash
# The extractor of this build against the extractor of a peer build (an older tree built the
# same way): the same 30 MB member of methods 9, 10 and 11, each self-extracting file run in
# turn, ours then the peer's, for a number of pairs; the median, minimum and maximum wall time of
# each and of the pair ratios. Then peak resident memory of our extractor on each member against
# `compress -dc` of the same bytes, both from /usr/bin/time -f %M.
#   bench/size/extract_compare.sh BUILD_DIR PEER_BUILD_DIR [PAIRS]   (default 11 pairs)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "$1")
peer=$(realpath "$2")
pairs=${3:-11}
size=30000000

work=$(mktemp -d "${TMPDIR:-/tmp}/zum-extract-compare.XXXXXX")
# The members are written to memory where the machine has a RAM disk, so that the disk's noise
# stays out of the times.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  out=$(mktemp -d /dev/shm/zum-extract-compare.XXXXXX)
else
  out="$work/out"
fi
trap 'rm -rf "$work" "$out"' EXIT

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

for method in 9 10 11; do
  "$build/archiver/zum" a -m "$method" "$work/M$method.ZUM" "$work/BIG.DAT" >/dev/null
  "$build/archiver/zum" sfx "$work/M$method.ZUM" "$work/ours$method" >/dev/null
  "$peer/archiver/zum" sfx "$work/M$method.ZUM" "$work/peer$method" >/dev/null
done
compress -c "$work/BIG.DAT" >"$work/BIG.Z"

now() { date +%s%N; }
# One run in a fresh folder: prints the wall time in seconds.
run() {
  rm -rf "$out" && mkdir "$out"
  local t0 t1
  t0=$(now)
  (cd "$out" && "$1" >/dev/null)
  t1=$(now)
  cmp -s "$work/BIG.DAT" "$out/BIG.DAT" || { echo "$1: wrong output" >&2; exit 1; }
  echo "scale=4; ($t1 - $t0) / 1000000000" | bc
}
stats() { sort -n | awk '{v[NR] = $1} END {printf "median %.4f  min %.4f  max %.4f", v[int((NR + 1) / 2)], v[1], v[NR]}'; }

printf 'extraction of one %d-byte member, %d pairs (ours, then the peer), wall seconds\n' "$size" "$pairs"
for method in 9 10 11; do
  ours=() theirs=() ratios=()
  run "$work/ours$method" >/dev/null
  run "$work/peer$method" >/dev/null
  for _ in $(seq "$pairs"); do
    a=$(run "$work/ours$method")
    b=$(run "$work/peer$method")
    ours+=("$a") theirs+=("$b") ratios+=("$(echo "scale=4; $a / $b" | bc)")
  done
  printf 'method %-2s ours  %s\n' "$method" "$(printf '%s\n' "${ours[@]}" | stats)"
  printf '          peer  %s\n' "$(printf '%s\n' "${theirs[@]}" | stats)"
  printf '          ours / peer  %s\n' "$(printf '%s\n' "${ratios[@]}" | stats)"
done

printf '\npeak resident memory, KB (/usr/bin/time -f %%M)\n'
rss() { /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null && cat "$work/rss"; }
compress_rss=$(rss compress -dc "$work/BIG.Z")
printf 'compress -dc  %s\n' "$compress_rss"
for method in 9 10 11; do
  rm -rf "$out" && mkdir "$out"
  ours=$(cd "$out" && rss "$work/ours$method")
  rm -rf "$out" && mkdir "$out"
  theirs=$(cd "$out" && rss "$work/peer$method")
  printf 'method %-2s ours %s  peer %s  ours / compress %.3f\n' "$method" "$ours" "$theirs" \
    "$(echo "scale=4; $ours / $compress_rss" | bc)"
done
