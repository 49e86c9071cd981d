#!/usr/bin/env bash
# Runs the differential target (the DOS extractor on the emulated machine against the host
# extractor) for SECONDS in JOBS processes, seeded with the kept corpora of the extractor's and
# the archive reader's targets, which are only read. Differences do not stop a process: each is
# kept with its report in OUT/findings/jobN (diff-NNNNNN and diff-NNNNNN.txt); new inputs go to
# OUT/corpus, logs to OUT/logs. Inputs are kept to MAX_LEN bytes (ZUM_DOS_DIFF_MAX_LEN, 1024; the
# seeds are cut there): a large member makes an execution slow, and the large ones are the
# replay tests' (tests/dos). At the end the counts of all processes are added up; the exit
# status is 1 when any difference was found.
#
#   fuzz/dos_diff/run.sh SECONDS [BUILD [JOBS [OUT]]]   BUILD: build/clang, JOBS: 4, OUT: a scratch
#                                                        folder that is kept
# ZUM_DOS_DIFF_STUB=PATH puts another DOS extractor under test. ZUM_DOS_DIFF_SEED_BASE=N seeds
# the processes N+1 to N+JOBS (default 0), so that runs side by side do not repeat each other.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/dos_diff/run.sh SECONDS [BUILD [JOBS [OUT]]]" >&2
  exit 2
fi
seconds=$1
build=${2:-build/clang}
jobs=${3:-4}
out=${4:-$(mktemp -d "${TMPDIR:-/tmp}/zum-dos-diff.XXXXXX")}
max_len=${ZUM_DOS_DIFF_MAX_LEN:-1024}
# An input whose DOS run would write more than this into files is not compared (counted apart).
export ZUM_DOS_DIFF_WRITE_BUDGET=${ZUM_DOS_DIFF_WRITE_BUDGET:-32768}
target=$build/fuzz/dos_diff/fuzz_dos_differential
[[ -x $target ]] || { echo "fuzz/dos_diff/run.sh: no $target (configure with the clang preset)" >&2; exit 2; }
mkdir -p "$out/corpus" "$out/logs"
pids=()
for n in $(seq "$jobs"); do
  mkdir -p "$out/findings/job$n"
  # The engine library keeps a few small blocks that the leak check would call a finding.
  ZUM_DOS_DIFF_FINDINGS=$out/findings/job$n "$target" -max_total_time="$seconds" -timeout=300 \
    -max_len="$max_len" \
    -rss_limit_mb=4096 -detect_leaks=0 -print_final_stats=1 -seed="$((${ZUM_DOS_DIFF_SEED_BASE:-0} + n))" \
    -artifact_prefix="$out/findings/job$n/" "$out/corpus" fuzz/extractor/corpus \
    fuzz/archive/corpus >"$out/logs/job$n.txt" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
awk '/^dos_diff: / { inputs += $2; compared += $4; differences += $6 }
     END { printf "dos_diff: %d inputs, %d compared, %d differences\n", inputs, compared, differences }' \
  "$out"/logs/job*.txt
echo "findings in $out/findings, logs in $out/logs"
if ls "$out"/findings/job*/diff-* >/dev/null 2>&1; then exit 1; fi
exit $status
