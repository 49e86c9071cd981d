#!/usr/bin/env bash
# Merges the inputs that fuzz runs found into the kept corpora: inputs are added to
# fuzz/TARGET/corpus only for coverage the kept corpus does not reach, as few as cover it
# (libFuzzer's -merge=1 with a greedy set cover, -set_cover_merge=1), so the corpora stay small;
# nothing already kept is dropped.
#
#   fuzz/merge.sh FOLDER...    each FOLDER holds one folder per target, as ZUM_FUZZ_OUT of
#                              fuzz/run.sh does; ZUM_FUZZ_BUILD defaults to build/clang
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $# -lt 1 ]]; then
  echo "usage: fuzz/merge.sh FOLDER..." >&2
  exit 2
fi
build=${ZUM_FUZZ_BUILD:-build/clang}
for dir in fuzz/*/; do
  name=$(basename "$dir")
  binary=$build/fuzz/$name/fuzz_$name
  [[ -x $binary ]] || continue
  found=()
  for folder in "$@"; do
    if [[ -d $folder/$name ]]; then found+=("$folder/$name"); fi
  done
  [[ ${#found[@]} -gt 0 ]] || continue
  before=$(find "fuzz/$name/corpus" -type f | wc -l)
  "$binary" -set_cover_merge=1 -timeout=25 -rss_limit_mb=2560 "fuzz/$name/corpus" "${found[@]}" \
    >"$build/fuzz/$name/merge.log" 2>&1 || {
    echo "fuzz/merge.sh: merging $name failed, see $build/fuzz/$name/merge.log" >&2
    exit 1
  }
  after=$(find "fuzz/$name/corpus" -type f | wc -l)
  echo "$name: $before kept inputs, $after after the merge"
done
