#!/usr/bin/env bash
# Extracting a 30 MB stored member against cp and cat of the same bytes into the same folder,
# run alternately (bench/rounds.sh): median, minimum and maximum wall time, peak RSS of each
# program itself, ratios of the medians.
#   bench/extract/run.sh [BUILD_DIR]   (default build/bench; build it with the bench preset)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/bench}
size=30000000

work=$(mktemp -d "${TMPDIR:-/tmp}/zum-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
source bench/rounds.sh
"$build/bench/extract/bench_make_stored_sfx" "$size" "$work/big-sfx" "$work/BIG.SRC"
chmod +x "$work/big-sfx"
mkdir "$work/out"

extractor() {
  rm -f "$work/out/BIG.DAT"
  (cd "$work/out" && timed /dev/null "$work/big-sfx")
  cmp "$work/BIG.SRC" "$work/out/BIG.DAT"
}
copy() {
  rm -f "$work/out/BIG.DAT"
  timed /dev/null cp "$work/BIG.SRC" "$work/out/BIG.DAT"
}
concatenate() {
  rm -f "$work/out/BIG.DAT"
  timed "$work/out/BIG.DAT" cat "$work/BIG.SRC"
}
echo "stored member of $size bytes"
bench_rounds 11 extractor extractor cp copy cat concatenate
