#!/usr/bin/env bash
# zum's walk over archives, beside a peer build's zum: zum l on 20,000 small members, zum t on
# ten members of 30 MB, zum l on damage that the resynchronisation passes over (100 MB without a
# marker; 50 MB of false markers), on a self-extracting file, and on 200 MB that is no archive
# (the search for the self record over the whole file). The two run alternately
# (bench/rounds.sh): median, minimum and maximum wall time and peak RSS; their outputs are
# checked to be the same.
#   bench/archiver/walk.sh PEER_BUILD [BUILD_DIR]
# BUILD_DIR defaults to build/release. BENCH_ROUNDS in the environment (at least 11).
set -euo pipefail
cd "$(dirname "$0")/../.."
[ $# -ge 1 ] || { echo "usage: bench/archiver/walk.sh PEER_BUILD [BUILD_DIR]" >&2; exit 2; }
peer=$(realpath "$1")/archiver/zum
ours=$(realpath "${2:-build/release}")/archiver/zum
for z in "$ours" "$peer"; do [ -x "$z" ] || { echo "no zum at $z" >&2; exit 1; }; done

work=$(mktemp -d "${TMPDIR:-/tmp}/zum-walk.XXXXXX")
trap 'rm -rf "$work"' EXIT
source bench/rounds.sh
echo "== the machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
random.seed(1)
os.makedirs(f'{work}/many')
for i in range(20000):
    with open(f'{work}/many/F{i:05d}.TXT', 'wb') as f:
        f.write(os.urandom(random.randint(10, 300)))
os.makedirs(f'{work}/big')
for i in range(10):
    with open(f'{work}/big/M{i}.BIN', 'wb') as f:
        f.write(os.urandom(30000000))
with open(f'{work}/notarchive.bin', 'wb') as f:
    f.write(os.urandom(200000000).replace(b'Z', b'z'))
PY
"$ours" a -q -m 2 "$work/many.zum" "$work/many" >/dev/null
"$ours" a -q -m 2 "$work/big.zum" "$work/big" >/dev/null
"$ours" sfx "$work/many.zum" "$work/MANY" >/dev/null
rm -rf "$work/many" "$work/big"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
b = open(f'{work}/big.zum', 'rb').read()
first = 29 + 30000000  # behind the first member
open(f'{work}/damaged.zum', 'wb').write(b[:first] + b'\x55' * 100000000 + b[first:])
open(f'{work}/markers.zum', 'wb').write(b[:first] + b'\x1a\x7f' * 25000000 + b[first:])
PY

row() {  # LABEL ZUM-ARGUMENT...
  local label=$1
  shift
  args=("$@")
  ours_run() { timed "$work/ours.out" "$ours" "${args[@]}" 2>"$work/ours.err" || true; }
  peer_run() { timed "$work/peer.out" "$peer" "${args[@]}" 2>"$work/peer.err" || true; }
  echo
  echo "== $label"
  bench_rounds 11 ours ours_run peer peer_run
  cmp -s "$work/ours.out" "$work/peer.out" && cmp -s "$work/ours.err" "$work/peer.err" ||
    { echo "the outputs differ" >&2; exit 1; }
}
row "zum l, 20,000 members" l "$work/many.zum"
row "zum t, ten members of 30 MB" t "$work/big.zum"
row "zum l, 100 MB of damage without a marker" l "$work/damaged.zum"
row "zum l, 50 MB of false markers" l "$work/markers.zum"
row "zum l, a self-extracting file" l "$work/MANY"
row "zum l, 200 MB that is no archive" l "$work/notarchive.bin"
