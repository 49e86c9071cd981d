# Alternating measurements for the comparison scripts (sourced, not run).
#
#   bench_rounds ROUNDS LABEL_1 FUNCTION_1 LABEL_2 FUNCTION_2 ...
#
# runs FUNCTION_1, FUNCTION_2, ... one after the other, ROUNDS times over (at least 11), so that
# a drift in the machine's speed falls on every side alike. Each function prepares its run and
# makes exactly one call of `timed OUTPUT PROGRAM ARGUMENT...`, which runs PROGRAM with its
# standard output in OUTPUT and records its wall time and its own peak resident memory
# (`/usr/bin/time -f %M` on PROGRAM itself, never on a shell around it); the function may check
# the result afterwards. Then prints, for each side, the median, minimum and maximum wall time
# and peak RSS, the ratio of the first side's median time to each side's, and the median of the
# same ratio taken round by round (each round's two runs are close in time, so that this one
# holds best when the machine's load comes and goes).
#
# BENCH_ROUNDS in the environment overrides ROUNDS (values below 11 are raised to 11). Afterwards
# the array bench_medians holds each side's median wall time in seconds, in the order given.

# Source it after setting `work`, the script's scratch folder (removed by the script).
_bench_dir=${work:?the scratch folder}/.rounds
mkdir -p "$_bench_dir"

timed() {  # OUTPUT PROGRAM ARGUMENT...
  local out=$1 t0 t1
  shift
  t0=$(date +%s%N)
  /usr/bin/time -f %M -o "$_bench_dir/rss" "$@" >"$out"
  t1=$(date +%s%N)
  echo "$((t1 - t0)) $(tail -n 1 "$_bench_dir/rss")" >>"$_bench_dir/side"
}

# median, minimum and maximum of the numbers on standard input
_bench_stats() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    print m, v[1], v[NR] }'
}

bench_rounds() {
  local rounds=${BENCH_ROUNDS:-$1}
  shift
  [ "$rounds" -ge 11 ] || rounds=11
  local -a labels=() functions=()
  while [ $# -ge 2 ]; do
    labels+=("$1")
    functions+=("$2")
    shift 2
  done
  local i r
  for i in "${!labels[@]}"; do : >"$_bench_dir/side.$i"; done
  for ((r = 0; r < rounds; r++)); do
    for i in "${!labels[@]}"; do
      : >"$_bench_dir/side"
      "${functions[$i]}"
      [ "$(wc -l <"$_bench_dir/side")" -eq 1 ] ||
        { echo "bench_rounds: ${functions[$i]} must call timed once" >&2; exit 1; }
      cat "$_bench_dir/side" >>"$_bench_dir/side.$i"
    done
  done
  local first=""
  bench_medians=()
  printf '%-36s %28s %26s %8s %12s\n' "$rounds rounds" "wall s: median (min-max)" \
    "peak RSS KB: median (max)" "ratio" "round ratio"
  for i in "${!labels[@]}"; do
    local t tmin tmax rss rmax paired
    read -r t tmin tmax < <(awk '{ print $1 / 1e9 }' "$_bench_dir/side.$i" | _bench_stats)
    read -r rss _ rmax < <(awk '{ print $2 }' "$_bench_dir/side.$i" | _bench_stats)
    read -r paired _ < <(paste -d ' ' "$_bench_dir/side.0" "$_bench_dir/side.$i" |
      awk '{ print $1 / $3 }' | _bench_stats)
    [ -n "$first" ] || first=$t
    bench_medians+=("$t")
    printf '%-36s %10.4f (%.4f-%.4f) %14d (%d) %8.3f %12.3f\n' "${labels[$i]}" "$t" "$tmin" \
      "$tmax" "$rss" "$rmax" "$(awk -v a="$t" -v b="$first" 'BEGIN { print b / a }')" "$paired"
  done
  echo "ratio: the first side's median time over this side's (below 1: the first is faster);"
  echo "round ratio: the median of the first side's time over this side's in the same round"
}
