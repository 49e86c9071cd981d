#!/usr/bin/env bash
# Builds the programs and the deliverables, then runs each self-extracting file into a fresh folder.
# The tests stay off here, whatever is installed: scripts/test.sh builds and runs them. The exit
# status is 1 when a self-extracting file ended with an exit level other than 0.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build

cmake --preset release -DZUM_TESTS=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" \
  --target zum zum-extractor wipe deliverables dos_deliverables

out=$PWD/build/release/distribution
status=0
for sfx in SUITE GALLERY; do
  dir=$(mktemp -d "${TMPDIR:-/tmp}/zum-$sfx.XXXXXX")
  echo "== $sfx into $dir"
  level=0
  (cd "$dir" && "$out/$sfx") || level=$?
  if [ $level -ne 0 ]; then
    echo "exit level $level"
    status=1
  fi
  ls -l "$dir"
done
exit $status
