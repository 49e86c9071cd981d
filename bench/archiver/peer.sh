#!/usr/bin/env bash
# zum a against a peer build's zum on a set of 30 MB members (each the mix of
# bench/method11/corpus.py with a different first line, so that none is a copy), run
# alternately (bench/rounds.sh): median, minimum and maximum wall time and peak RSS of each zum
# itself, the first side's median time over each side's; the archives are checked to be the
# same. A peer build is any build folder of an earlier commit (git archive COMMIT | tar -x, then
# cmake and cmake --build --target zum).
#   bench/archiver/peer.sh BUILD_DIR PEER_BUILD_DIR [PEER_BUILD_DIR...]
# In the environment: METHODS (default 9), SET_MEMBERS (default 3), JOBS (zum's -j; default
# zum's own), BENCH_ROUNDS (default 15).
set -euo pipefail
cd "$(dirname "$0")/../.."
[ $# -ge 2 ] || { sed -n 2,11p "$0" >&2; exit 2; }
builds=()
for b in "$@"; do
  [ -x "$b/archiver/zum" ] || { echo "no zum in $b" >&2; exit 1; }
  builds+=("$(realpath "$b")")
done
members=${SET_MEMBERS:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/zum-peer.XXXXXX")
trap 'rm -rf "$work"' EXIT
source bench/rounds.sh
python3 bench/method11/corpus.py "$work/mix"
mkdir "$work/set"
for ((i = 0; i < members; i++)); do
  { echo "member $i"; head -c 29999990 "$work/mix"; } >"$work/set/m$i.bin"
done
echo "== the machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

for m in ${METHODS:-9}; do
  echo
  echo "== zum a -m $m${JOBS:+ -j $JOBS}: $members members of 30 MB"
  sides=()
  for i in "${!builds[@]}"; do
    eval "side_$i() { rm -f '$work/out$i.zum'; timed /dev/null '${builds[$i]}/archiver/zum' a -q \
      -m $m ${JOBS:+-j $JOBS} '$work/out$i.zum' '$work/set'; }"
    sides+=("${builds[$i]}" "side_$i")
  done
  bench_rounds "${BENCH_ROUNDS:-15}" "${sides[@]}"
  for i in "${!builds[@]}"; do
    cmp "$work/out0.zum" "$work/out$i.zum" || { echo "the archives differ" >&2; exit 1; }
  done
done
