#!/usr/bin/env bash
# Builds everything and runs every test: the release build (g++), the sanitizer build (g++ with
# AddressSanitizer and UndefinedBehaviorSanitizer), and the clang build with the fuzz targets'
# corpus replay; then every fuzz target of the clang build for a minute, in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
for preset in release sanitize clang; do
  echo "== $preset"
  cmake --preset "$preset" -DZUM_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== fuzz"
fuzz/run.sh 60 build/clang
