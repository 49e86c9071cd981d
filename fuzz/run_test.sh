#!/usr/bin/env bash
# fuzz/run.sh against stand-in fuzz targets that behave as libFuzzer does on a clean run, a
# sanitizer report, a crash and a timeout: only the clean run may pass.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d "${TMPDIR:-/tmp}/zum-fuzz-run-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# $1: what the stand-in does after its statistics.
stand_in() {
  mkdir -p "$work/build/fuzz/lzw"
  cat >"$work/build/fuzz/lzw/fuzz_lzw" <<SCRIPT
#!/usr/bin/env bash
for a in "\$@"; do case \$a in -artifact_prefix=*) prefix=\${a#-artifact_prefix=};; esac; done
echo "#100	DONE   cov: 10 ft: 20 corp: 1/1b exec/s: 50 rss: 30Mb"
echo "stat::number_of_executed_units: 100"
echo "stat::average_exec_per_sec:     50"
$1
SCRIPT
  chmod +x "$work/build/fuzz/lzw/fuzz_lzw"
}

expect() {  # $1: wanted exit status of run.sh, $2: what the stand-in does
  stand_in "$2"
  local status=0
  TMPDIR=$work ZUM_FUZZ_ONLY=lzw fuzz/run.sh 1 "$work/build" >"$work/out.txt" 2>&1 || status=$?
  if [[ $status -ne $1 ]]; then
    echo "stand-in doing '$2': run.sh exited $status, wanted $1" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
}

# The stand-in expands ${prefix} itself.
# shellcheck disable=SC2016
{
  expect 0 'exit 0'
  expect 1 'echo "lzw.cpp:1:2: runtime error: signed integer overflow"; exit 0'
  expect 1 'echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow" >&2; echo x >"${prefix}crash-1"; exit 1'
  expect 1 'echo "==1== ERROR: libFuzzer: timeout after 25 seconds" >&2; echo x >"${prefix}timeout-1"; exit 70'
  expect 1 'exit 1'
}
echo "run.sh fails on every finding"
