#!/usr/bin/env bash
# The walk over a damaged stretch: a self-extracting file whose archive opens with JUNK bytes of
# 0x1A (each a marker without a valid header behind it), timed with --list, --test and
# extraction, ours against a peer extractor (an older build's zum-extractor) on the same bytes,
# alternately (bench/rounds.sh): median, minimum and maximum wall time and peak RSS.
#   bench/extract/damage.sh [BUILD_DIR] [PEER_EXTRACTOR] [JUNK]
# BUILD_DIR defaults to build/bench (the bench preset); JUNK to 10,000,000 bytes. Without a peer
# only ours is timed.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/bench}
peer=${2:-}
junk=${3:-10000000}

work=$(mktemp -d "${TMPDIR:-/tmp}/zum-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
source bench/rounds.sh
make_sfx() {  # STUB OUT
  "$build/bench/extract/bench_make_damaged_sfx" "$junk" "$1" "$2"
  chmod +x "$2"
}
make_sfx "$build/extractor/zum-extractor" "$work/ours"
[ -n "$peer" ] && make_sfx "$peer" "$work/peer"
mkdir "$work/out"

# SIDE WORD: one run of that side's file, with WORD (extract: none); the member is found behind
# the damage every time.
run_side() {
  local args=()
  [ "$2" != extract ] && args=("$2")
  rm -f "$work/out/AFTER.TXT"
  (cd "$work/out" && timed "$work/$1.txt" "$work/$1" "${args[@]}") || true
  grep -q 'AFTER.TXT' "$work/$1.txt"
}
for word in --list --test extract; do
  eval "ours_side() { run_side ours $word; }; peer_side() { run_side peer $word; }"
  echo "$junk damaged bytes, $word"
  if [ -n "$peer" ]; then
    bench_rounds 11 ours ours_side peer peer_side
  else
    bench_rounds 11 ours ours_side
  fi
done
