#!/usr/bin/env bash
# zum at scale: peak memory of zum a with each method, at the default -j and at -j JOBS, on the
# 30 MB mix of bench/method11/corpus.py as one member, on 30 MB of random letters (methods 11 and
# best) and on a set of large members, and of zum l, t and x on the archives made; packing a
# folder of 200 files of 150,000 bytes (the mix cut in pieces) with -m 11 at -j 1 and at -j JOBS,
# beside pigz -9 -p 1 and -p JOBS on the same bytes, with each one's speed-up; testing that archive at -j 1 and -j JOBS. Where sides are
# compared they run alternately (bench/rounds.sh): median, minimum and maximum wall time and the
# peak RSS of each program itself. The archives made at -j 1 and at -j JOBS are checked to be
# the same. The load average is printed beside the timings, since other work on the machine
# bounds what any -j can gain.
#   bench/archiver/run.sh [BUILD_DIR]
# BUILD_DIR defaults to build/release. In the environment: JOBS (default: the cores),
# SET_MEMBERS (members of 30 MB in the large set, default 10: 300 MB), METHODS (the methods
# whose memory is measured, default "2 3 8 9 10 11 best"), BENCH_ROUNDS.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$(realpath "${1:-build/release}")
zum=$build/archiver/zum
[ -x "$zum" ] || { echo "build zum first ($zum)" >&2; exit 1; }
jobs=${JOBS:-$(nproc)}
members=${SET_MEMBERS:-10}
methods=${METHODS:-2 3 8 9 10 11 best}

work=$(mktemp -d "${TMPDIR:-/tmp}/zum-archiver.XXXXXX")
trap 'rm -rf "$work"' EXIT
source bench/rounds.sh
python3 bench/method11/corpus.py "$work/mix"

echo "== the machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

# Peak RSS of one run of zum, in KB, its wall time beside it.
rss() {  # LABEL ZUM-ARGUMENT...
  local label=$1 t0 t1
  shift
  t0=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" "$zum" "$@" >/dev/null
  t1=$(date +%s%N)
  printf '%-44s %10d KB %9.2f s\n' "$label" "$(tail -n 1 "$work/rss")" \
    "$(awk -v n=$((t1 - t0)) 'BEGIN { print n / 1e9 }')"
}

# zum a with method m into ARCHIVE from INPUT, at the default -j and at -j JOBS; the archive
# made at -j JOBS is kept.
add_both() {  # METHOD ARCHIVE INPUT
  rm -f "$2"
  rss "zum a -m $1 (default -j)" a -q -m "$1" "$2" "$3"
  rm -f "$2"
  rss "zum a -m $1 -j $jobs" a -q -m "$1" -j "$jobs" "$2" "$3"
}

echo
echo "== peak memory of zum a: the mix as one member ($(stat -c %s "$work/mix") bytes)"
for m in $methods; do
  add_both "$m" "$work/mix-$m.zum" "$work/mix"
  rm -f "$work/mix-$m.zum"
done

# Short matches everywhere: method 11's parse of these is near half a byte a byte.
python3 -c 'import os, sys
t = bytes(b"abcd"[i % 4] for i in range(256))
sys.stdout.buffer.write(os.urandom(30000000).translate(t))' >"$work/letters"
echo
echo "== peak memory of zum a: 30 MB of random letters from four, as one member"
for m in 11 best; do
  add_both "$m" "$work/letters-$m.zum" "$work/letters"
  rm -f "$work/letters-$m.zum"
done
rm -f "$work/letters"

# The large set: each member the mix with a different first line, so that none is a copy.
mkdir "$work/set"
for ((i = 0; i < members; i++)); do
  { echo "member $i"; head -c 29999990 "$work/mix"; } >"$work/set/m$i.bin"
done
echo
echo "== peak memory: a set of $members members of 30 MB ($(du -sm "$work/set" | cut -f1) MB)"
for m in $methods; do
  add_both "$m" "$work/set-$m.zum" "$work/set"
  rss "zum l (-m $m archive, $(du -m "$work/set-$m.zum" | cut -f1) MB)" l "$work/set-$m.zum"
  rss "zum t -j $jobs" t -q -j "$jobs" "$work/set-$m.zum"
  rss "zum t -j 1" t -q -j 1 "$work/set-$m.zum"
  rm -rf "$work/x"
  rss "zum x" x -q "$work/set-$m.zum" -d "$work/x"
  cat "$work/set-$m.zum" | rss "zum t - (from a pipe)" t -q -j "$jobs" -
  rss "zum a (one member replaced)" a -q -m "$m" -j "$jobs" "$work/set-$m.zum" "$work/set/m0.bin"
  rm -rf "$work/x" "$work/set-$m.zum"
done

# The folder of 200 files of 150,000 bytes.
mkdir "$work/folder"
split -b 150000 -d -a 3 "$work/mix" "$work/folder/f"
echo
echo "== packing 200 files of 150,000 bytes with -m 11: -j 1, -j $jobs, pigz -9 on the same bytes"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
one() {
  rm -f "$work/j1.zum"
  timed /dev/null "$zum" a -q -m 11 -j 1 "$work/j1.zum" "$work/folder"
}
many() {
  rm -f "$work/jn.zum"
  timed /dev/null "$zum" a -q -m 11 -j "$jobs" "$work/jn.zum" "$work/folder"
}
pigz1() { timed "$work/mix1.gz" pigz -9 -n -c -p 1 "$work/mix"; }
pigzn() { timed "$work/mix.gz" pigz -9 -n -c -p "$jobs" "$work/mix"; }
bench_rounds 11 "zum a -m 11 -j 1" one "zum a -m 11 -j $jobs" many "pigz -9 -p 1" pigz1 \
  "pigz -9 -p $jobs" pigzn
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="${bench_medians[0]}" -v b="${bench_medians[1]}" -v c="${bench_medians[2]}" \
  -v d="${bench_medians[3]}" -v j="$jobs" 'BEGIN {
    printf "speed-up of -j %d over -j 1 (ratio of medians): zum %.2fx, pigz -9 %.2fx\n", j, a / b, c / d }'
cmp "$work/mix1.gz" "$work/mix.gz" || { echo "pigz -p 1 and -p $jobs differ" >&2; exit 1; }
cmp "$work/j1.zum" "$work/jn.zum" || { echo "the archives at -j 1 and -j $jobs differ" >&2; exit 1; }
echo "sizes: zum $(stat -c %s "$work/jn.zum"), pigz -9 $(stat -c %s "$work/mix.gz"); the archives at -j 1 and -j $jobs are the same"

echo
echo "== testing that archive: -j 1 and -j $jobs"
test1() { timed /dev/null "$zum" t -q -j 1 "$work/jn.zum"; }
testn() { timed /dev/null "$zum" t -q -j "$jobs" "$work/jn.zum"; }
bench_rounds 11 "zum t -j 1" test1 "zum t -j $jobs" testn
