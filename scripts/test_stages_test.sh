#!/usr/bin/env bash
# scripts/test.sh with cmake, ctest and dpkg-query stood in for by scripts that fail where told:
# every stage runs, a preset whose configure or build failed is not built or tested further, the
# fuzzing waits for the clang build, and the failed stages are listed at the end with exit status 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fake=$(mktemp -d "${TMPDIR:-/tmp}/zum-test-stages.XXXXXX")
trap 'rm -rf "$fake"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

stand_in() {  # NAME EXIT-STATUS PATTERN: NAME logs its arguments, and fails when they match
  cat >"$fake/$1" <<SCRIPT
#!/bin/sh
echo "$1 \$*" >>"$fake/calls"
case "\$*" in $3) exit $2 ;; esac
exit 0
SCRIPT
  chmod +x "$fake/$1"
}
stand_in cmake 1 '"--preset sanitize -DZUM_TESTS=ON" | *"--build --preset clang"*'
stand_in ctest 8 '*"--preset release"*'
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$fake/dpkg-query"
chmod +x "$fake/dpkg-query"

status=0
PATH=$fake:$PATH "$here/test.sh" >"$fake/out" 2>&1 || status=$?
[ $status -eq 1 ] || fail "exit status $status: $(cat "$fake/out")"
jobs=$(nproc)
expected_calls="cmake --preset release -DZUM_TESTS=ON
cmake --build --preset release -j $jobs
ctest --preset release -j $jobs
cmake --preset sanitize -DZUM_TESTS=ON
cmake --preset clang -DZUM_TESTS=ON
cmake --build --preset clang -j $jobs"
[ "$(cat "$fake/calls")" = "$expected_calls" ] || fail "the calls: $(cat "$fake/calls")"
expected_out="== release
== sanitize
== clang
== fuzz
== failed stages:
  release: tests
  sanitize: configure
  clang: build
  fuzz: not run, the clang build failed"
[ "$(cat "$fake/out")" = "$expected_out" ] || fail "the output: $(cat "$fake/out")"
echo "test.sh: every stage ran, the failed ones listed"
