#!/usr/bin/env bash
# Runs the extractor's safety campaign against a build (default: the release preset): what stands
# at member names, signals at random moments, file size limits from 1 KB up, and a fault at every
# read and write call. Prints a table of cases and failures; exits 1 on any failure.
#   scripts/safety-campaign.sh [PRESET] [SIGNAL_RUNS] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j8 --target extractor_campaign >/dev/null
exec "build/$preset/tests/extractor/extractor_campaign" all "${2:-500}" "${3:-1}"
