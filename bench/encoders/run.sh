#!/usr/bin/env bash
# The streaming small-memory encoders (archive/encoders) against the host archiver's own.
#  - Size: for each method, the member data of every SUITE document and every GALLERY picture
#    made by the small form against `zum a -m N` (method 11 also surveyed first, "11s"); the
#    totals per set and their ratio.
#  - Speed: each method's small form on the GALLERY pictures put end to end, against
#    `zum a -m N` of the same file, run alternately (bench/rounds.sh): median, minimum, maximum.
#   bench/encoders/run.sh [BUILD_DIR]
# BUILD_DIR defaults to build/bench (the bench preset), configured and built here when the tools
# are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/bench}
rounds=${ROUNDS:-11}
tool=$build/bench/encoders/bench_encoders_tool
zum=$build/archiver/zum
if [ ! -x "$tool" ] || [ ! -x "$zum" ]; then
  [ -d "$build" ] || cmake --preset bench >/dev/null
  cmake --build "$build" -j6 --target bench_encoders_tool zum suite_files gallery_files >/dev/null
fi
cmake --build "$build" -j6 --target suite_files gallery_files >/dev/null
suite=$build/distribution/suite
gallery=$build/distribution/gallery

work=$(mktemp -d "${TMPDIR:-/tmp}/zum-bench-enc.XXXXXX")
trap 'rm -rf "$work"' EXIT
source bench/rounds.sh

# Member data size of FILE by `zum a -m METHOD`, from its report line "NAME method M  A -> B".
host_size() {  # METHOD FILE
  rm -f "$work/one.zum"
  (cd "$(dirname "$2")" && "$OLDPWD/$zum" a -m "$1" "$work/one.zum" "$(basename "$2")") |
    awk '{ for (i = 1; i <= NF; i++) if ($i == "->") { print $(i + 1); exit } }'
}
ours_size() {  # METHOD FILE
  "$tool" "$1" "$2" | wc -c
}

printf '%-8s %-8s %12s %12s %12s %8s\n' method set input "zum a -m N" "small form" "ratio"
for method in 3 8 9 10 11 11s; do
  peer=${method%s}
  for set in SUITE GALLERY; do
    if [ "$set" = SUITE ]; then files=("$suite"/*.TXT); else files=("$gallery"/*.BMP); fi
    total_in=0 total_host=0 total_ours=0
    for f in "${files[@]}"; do
      total_in=$((total_in + $(stat -c %s "$f")))
      total_host=$((total_host + $(host_size "$peer" "$f")))
      total_ours=$((total_ours + $(ours_size "$method" "$f")))
    done
    printf '%-8s %-8s %12d %12d %12d %7.2f%%\n' "$method" "$set" "$total_in" "$total_host" \
      "$total_ours" "$(awk -v a="$total_ours" -v b="$total_host" 'BEGIN { print 100 * a / b }')"
  done
done
echo "ratio: the small form's total over zum a -m N's (method 8 with width 12 on both sides)"

cat "$gallery"/*.BMP >"$work/PICTURES.DAT"
echo
echo "speed on the GALLERY pictures end to end: $(stat -c %s "$work/PICTURES.DAT") bytes"
for method in 3 8 9 10 11 11s; do
  peer=${method%s}
  ours() {
    timed "$work/ours.out" "$tool" "$method" "$work/PICTURES.DAT"
  }
  host() {
    rm -f "$work/host.zum"
    (cd "$work" && timed /dev/null "$OLDPWD/$zum" a -m "$peer" host.zum PICTURES.DAT)
  }
  echo "method $method"
  bench_rounds "$rounds" "small form (one thread)" ours "zum a -m $peer" host
done
