#!/usr/bin/env bash
# Builds everything and runs every test: the release build (g++), the sanitizer build (g++ with
# AddressSanitizer and UndefinedBehaviorSanitizer), and the clang build with the fuzz targets'
# corpus replay; then every fuzz target of the clang build for a minute, in parallel.
# Every stage runs even when one before it failed (but a preset whose build failed is not tested,
# and the fuzzing needs the clang build); the failed stages are listed at the end, exit status 1.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
scripts/deps.sh || exit 1

jobs=$(nproc)
failed=()
for preset in release sanitize clang; do
  echo "== $preset"
  if ! cmake --preset "$preset" -DZUM_TESTS=ON >/dev/null; then
    failed+=("$preset: configure")
  elif ! cmake --build --preset "$preset" -j "$jobs"; then
    failed+=("$preset: build")
  elif ! ctest --preset "$preset" -j "$jobs"; then
    failed+=("$preset: tests")
  fi
done

echo "== fuzz"
if [[ " ${failed[*]} " == *" clang: "* ]]; then
  failed+=("fuzz: not run, the clang build failed")
elif ! fuzz/run.sh 60 build/clang; then
  failed+=("fuzz")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed stages:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "== every stage passed"
