#!/usr/bin/env bash
# Builds the programs and the deliverables, then runs each self-extracting file into a fresh folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build

# The tests are built only where their libraries are installed (scripts/test.sh installs them).
tests=OFF
if dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q 'install ok installed'; then
  tests=ON
fi
cmake --preset release -DZUM_TESTS=$tests >/dev/null
cmake --build --preset release -j "$(nproc)"

out=build/release/distribution
for sfx in SUITE GALLERY; do
  dir=$(mktemp -d "${TMPDIR:-/tmp}/zum-$sfx.XXXXXX")
  echo "== $sfx into $dir"
  (cd "$dir" && "$OLDPWD/$out/$sfx") || echo "exit level $?"
  ls -l "$dir"
done
