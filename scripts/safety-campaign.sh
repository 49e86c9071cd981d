#!/usr/bin/env bash
# Runs the safety campaigns against a build (default: the release preset). The extractor's: what
# stands at member names, an error injected by strace at every call of each system call, an
# archive cut at every byte, and signals at random moments, file size limits from 1 KB up and a
# fault at every read and write call, each also over existing files with -W. zum's: a fault
# injected by strace at every call of each system call, in each command, and signals at random
# moments of a, u and d. Prints a table of cases and failures for each; exits 1 on any failure.
#   scripts/safety-campaign.sh [PRESET] [SIGNAL_RUNS] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j8 --target extractor_campaign archiver_campaign >/dev/null
status=0
"build/$preset/tests/extractor/extractor_campaign" all "${2:-500}" "${3:-1}" || status=1
"build/$preset/tests/archiver/archiver_campaign" all "${2:-500}" "${3:-1}" || status=1
exit $status
