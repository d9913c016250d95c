#!/usr/bin/env bash
# Fuzzing of every reader of outside input with libFuzzer (clang, ASan + UBSan).
#   fuzz.sh smoke [seconds]          every target for a bounded time (default 20 s); any finding fails
#   fuzz.sh long [seconds] [folder]  every target for longer (default 600 s); corpus and findings
#                                    are kept in the folder (default fuzz-out/)
#   fuzz.sh stable [folder]          every target runs its seeds and the corpus kept in the folder
#                                    (default fuzz-out/) three times in one process: twice in size
#                                    order, the second time with every buffer the inputs grow
#                                    already grown, then in reverse order; an input whose last run
#                                    reaches anything the runs before did not depends on the
#                                    inputs before it, and fails
# QD_FUZZ_CORES="3 4 5" runs at most that many targets at a time, each pinned to one of those
# cores (default: as many as the machine has cores, unpinned).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-smoke}
case "$mode" in
  smoke) seconds=${2:-20}; out=build/fuzz/run ;;
  long)  seconds=${2:-600}; out=${3:-fuzz-out} ;;
  stable) seconds=0; out=${2:-fuzz-out} ;;
  *) echo "usage: $0 smoke|long [seconds] [folder] | stable [folder]" >&2; exit 2 ;;
esac

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQD_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$(nproc)"

mkdir -p "$out"
out=$(cd "$out" && pwd)
seeds="$out/seeds"
rm -rf "$seeds"
QD_SOURCE_DIR="$PWD" build/fuzz/fuzz/fuzz_seeds "$seeds"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

read -r -a cores <<<"${QD_FUZZ_CORES:-}"
jobs=${#cores[@]}
[ "$jobs" -gt 0 ] || jobs=$(nproc)

# The inputs of a target, twice in size order and once in reverse, as the control file of one
# libFuzzer merge step: it runs them in the file's order and notes for each what it reached
# first (FT: features, COV: PCs). The second pass meets the buffers and caches the first grew,
# so what only the first run of a process takes (growing them) is not held against an input;
# every input of the third pass has run twice before, once after other inputs than now.
stable_run() {
  local target=$1 dir=$2
  shift 2
  local list="$dir/inputs" control="$dir/control"
  find "$seeds/$target" "$out/corpus/$target" -maxdepth 1 -type f -printf '%s %p\n' 2>/dev/null |
    sort -n | cut -d' ' -f2- >"$list"
  local n
  n=$(wc -l <"$list")
  if [ "$n" -eq 0 ]; then
    echo "stat::number_of_executed_units: 0" >"$dir/merge.log"
    return 0
  fi
  { echo $((3 * n)); echo 0; cat "$list" "$list"; tac "$list"; } >"$control"
  "$@" -merge_inner=1 -merge_control_file="$control" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/" >"$dir/merge.log" 2>&1
  local unstable
  unstable=$(awk -v n="$n" '($1 == "FT" || $1 == "COV") && $2 >= 2 * n && NF > 2 { print 3 * n - 1 - $2 }' \
    "$control" | sort -un | head -5 | while read -r i; do sed -n "$((i + 1))p" "$list"; done)
  if [ -n "$unstable" ]; then
    echo "inputs that reached more on their last run:" >>"$dir/merge.log"
    echo "$unstable" >>"$dir/merge.log"
    return 1
  fi
  echo "stat::number_of_executed_units: $((3 * n))" >>"$dir/merge.log"
}

targets=(build/fuzz/fuzz/fuzz_*)
status=0
pids=()
names=()
started=0
for t in "${targets[@]}"; do
  name=$(basename "$t")
  [ "$name" = fuzz_seeds ] && continue
  target=${name#fuzz_}
  corpus="$out/corpus/$target"
  findings="$out/findings/$target"
  mkdir -p "$corpus" "$findings" "$seeds/$target"
  pin=()
  if [ ${#cores[@]} -gt 0 ]; then pin=(taskset -c "${cores[$((started % ${#cores[@]}))]}"); fi
  # the targets run side by side, each on one core
  if [ "$mode" = stable ]; then
    stable_run "$target" "$findings" "${pin[@]}" "$PWD/$t" >"$out/$target.log" 2>&1 &
  else
    (
      cd "$findings"
      "${pin[@]}" "$OLDPWD/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds/$target" \
        >"$out/$target.log" 2>&1
    ) &
  fi
  pids+=($!)
  names+=("$target")
  started=$((started + 1))
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done
for i in "${!pids[@]}"; do
  log="$out/${names[$i]}.log"
  if [ "$mode" = stable ]; then log="$out/findings/${names[$i]}/merge.log"; fi
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: $(grep -E 'stat::number_of_executed_units' "$log" | awk '{print $2}') executions, no finding"
  else
    echo "fuzz ${names[$i]}: FINDING (log: $log)"
    tail -40 "$log"
    status=1
  fi
done
exit $status
