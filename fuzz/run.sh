#!/usr/bin/env bash
# Runs every fuzz target of a clang build in parallel for SECONDS each, starting from its kept
# corpus, and fails on any finding: a crash, a sanitizer report (no target recovers from one), a
# leak, a timeout or running out of memory.
#
#   fuzz/run.sh SECONDS [BUILD]    BUILD defaults to build/clang (the clang preset)
#
# The kept corpora are only read. New inputs go to a scratch folder, or to OUT/TARGET when
# ZUM_FUZZ_OUT=OUT is set, so that a long run's finds can be merged into the kept corpora
# afterwards (fuzz/merge.sh OUT). Findings go to OUT/findings/TARGET, logs to OUT/logs.
# ZUM_FUZZ_ONLY="lzw method10" limits the run to those targets.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh SECONDS [BUILD]" >&2
  exit 2
fi
seconds=$1
build=${2:-build/clang}
targets=()
for dir in fuzz/*/; do
  name=$(basename "$dir")
  [[ -x $build/fuzz/$name/fuzz_$name ]] || continue
  if [[ -n ${ZUM_FUZZ_ONLY:-} && " $ZUM_FUZZ_ONLY " != *" $name "* ]]; then continue; fi
  targets+=("$name")
done
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "fuzz/run.sh: no fuzz targets in $build/fuzz (configure with the clang preset)" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zum-fuzz.XXXXXX")
out=${ZUM_FUZZ_OUT:-$scratch}
pids=()
for name in "${targets[@]}"; do
  mkdir -p "$out/$name" "$out/findings/$name" "$out/logs"
  # A unit slower than the timeout is a finding too; the slowest of the targets take well under
  # a second under the sanitizers.
  "$build/fuzz/$name/fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$out/findings/$name/" \
    "$out/$name" "fuzz/$name/corpus" >"$out/logs/$name.txt" 2>&1 &
  pids+=($!)
done

stat() { sed -n "s/^stat::$2: *//p" "$1" | tail -n 1; }
failed=0
printf '%-10s %12s %8s %6s %7s  %s\n' target executions exec/s cov ft result
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log=$out/logs/$name.txt
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  result=ok
  if [[ $status -ne 0 ]] || grep -q -E 'runtime error:|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer|UndefinedBehaviorSanitizer)' "$log" ||
    [[ -n $(ls -A "$out/findings/$name") ]]; then
    result="FINDING (exit $status): $log"
    failed=1
  fi
  printf '%-10s %12s %8s %6s %7s  %s\n' "$name" "$(stat "$log" number_of_executed_units)" \
    "$(stat "$log" average_exec_per_sec)" "${cov:-?}" "${ft:-?}" "$result"
done
if [[ $failed -ne 0 ]]; then
  for name in "${targets[@]}"; do
    log=$out/logs/$name.txt
    if [[ -n $(ls -A "$out/findings/$name") ]] || grep -q -E 'runtime error:|ERROR:' "$log"; then
      echo "== $name: findings in $out/findings/$name; the end of $log:"
      tail -n 40 "$log"
    fi
  done
  exit 1
fi
[[ -n ${ZUM_FUZZ_OUT:-} ]] || rm -rf "$scratch"
