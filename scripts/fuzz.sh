#!/usr/bin/env bash
# Fuzzing of every reader of outside input with libFuzzer (clang, ASan + UBSan).
#   fuzz.sh smoke [seconds]          every target for a bounded time (default 20 s); any finding fails
#   fuzz.sh long [seconds] [folder]  every target for longer (default 600 s); corpus and findings
#                                    are kept in the folder (default fuzz-out/)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-smoke}
case "$mode" in
  smoke) seconds=${2:-20}; out=build/fuzz/run ;;
  long)  seconds=${2:-600}; out=${3:-fuzz-out} ;;
  *) echo "usage: $0 smoke|long [seconds] [folder]" >&2; exit 2 ;;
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

targets=(build/fuzz/fuzz/fuzz_*)
status=0
pids=()
names=()
jobs=$(nproc)
for t in "${targets[@]}"; do
  name=$(basename "$t")
  [ "$name" = fuzz_seeds ] && continue
  target=${name#fuzz_}
  corpus="$out/corpus/$target"
  findings="$out/findings/$target"
  mkdir -p "$corpus" "$findings" "$seeds/$target"
  # the targets run side by side, each on one core
  (
    cd "$findings"
    "$OLDPWD/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" "$seeds/$target" >"$out/$target.log" 2>&1
  ) &
  pids+=($!)
  names+=("$target")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: $(grep -E 'stat::number_of_executed_units' "$out/${names[$i]}.log" | awk '{print $2}') executions, no finding"
  else
    echo "fuzz ${names[$i]}: FINDING (log: $out/${names[$i]}.log)"
    tail -40 "$out/${names[$i]}.log"
    status=1
  fi
done
exit $status
