#!/usr/bin/env bash
# Extracting a 30 MB stored member against cp of the same bytes into the same folder, side by
# side, best of several runs each; peak resident memory of the extractor from /usr/bin/time -v.
#   bench/extract/run.sh [BUILD_DIR]   (default build/bench; build it with the bench preset)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/bench}
size=30000000
runs=7

work=$(mktemp -d "${TMPDIR:-/tmp}/zum-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/extract/bench_make_stored_sfx" "$size" "$work/big-sfx" "$work/BIG.SRC"
chmod +x "$work/big-sfx"
mkdir "$work/out"

best() { sort -n | head -1; }
now() { date +%s.%N; }

extract_times=()
copy_times=()
cat_times=()
for _ in $(seq "$runs"); do
  rm -f "$work/out/BIG.DAT"
  sync
  t0=$(now); (cd "$work/out" && "$work/big-sfx" >/dev/null); t1=$(now)
  extract_times+=("$(echo "$t1 - $t0" | bc -l)")
  rm -f "$work/out/BIG.DAT"
  sync
  t0=$(now); cp "$work/BIG.SRC" "$work/out/BIG.DAT"; t1=$(now)
  copy_times+=("$(echo "$t1 - $t0" | bc -l)")
  rm -f "$work/out/BIG.DAT"
  sync
  t0=$(now); cat "$work/BIG.SRC" >"$work/out/BIG.DAT"; t1=$(now)
  cat_times+=("$(echo "$t1 - $t0" | bc -l)")
done
cmp "$work/BIG.SRC" "$work/out/BIG.DAT"

rm -f "$work/out/BIG.DAT"
(cd "$work/out" && /usr/bin/time -v "$work/big-sfx" >/dev/null 2>"$work/time.txt") || true
cmp "$work/BIG.SRC" "$work/out/BIG.DAT"
rss=$(grep 'Maximum resident set size' "$work/time.txt" | awk '{print $NF}')

e=$(printf '%s\n' "${extract_times[@]}" | best)
c=$(printf '%s\n' "${copy_times[@]}" | best)
k=$(printf '%s\n' "${cat_times[@]}" | best)
printf 'stored member of %d bytes, best of %d runs\n' "$size" "$runs"
printf '  extractor: %.4f s\n' "$e"
printf '  cp:        %.4f s\n' "$c"
printf '  cat:       %.4f s\n' "$k"
printf '  extractor / cp:  %.2f\n' "$(echo "$e / $c" | bc -l)"
printf '  extractor / cat: %.2f\n' "$(echo "$e / $k" | bc -l)"
printf '  extractor peak resident memory: %s KB\n' "$rss"
