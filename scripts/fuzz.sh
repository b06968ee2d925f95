#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer +
# UndefinedBehaviorSanitizer) in build/fuzz and runs each one from its seed
# corpus fuzz/corpus/<name>/.
#
#   scripts/fuzz.sh --runs N [NAME...]      N inputs each, one after another (CI)
#   scripts/fuzz.sh --time S [--jobs J] [NAME...]
#                                           S seconds each, J targets at once (default 4)
#
# New inputs go to build/fuzz/corpus/<name>/, never into the tree; a crashing
# input is written to build/fuzz/crashes/<name>-*. Copy what should stay into
# fuzz/corpus/<name>/. NAME defaults to every target.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="" seconds="" jobs=4
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --time) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ -z "$runs" ] && [ -z "$seconds" ]; then
  echo "usage: $0 --runs N | --time SECONDS [--jobs J] [NAME...]" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORIVEL_FUZZ=ON >/dev/null
ninja -C build/fuzz -j "${ZORIVEL_JOBS:-$(nproc)}" fuzzers

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do names+=("$(basename "$dir")"); done
fi
# Targets whose CI run is held back until a known fault in their reader is
# fixed (the crashing input is in their corpus): name -> reason.
declare -A skip_ci=()

mkdir -p build/fuzz/crashes
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {  # name: runs one target, its output in build/fuzz/<name>.log
  local name=$1 out=build/fuzz/corpus/$1 log=build/fuzz/$1.log
  mkdir -p "$out"
  local args=(-artifact_prefix="build/fuzz/crashes/$name-" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  if [ -n "$runs" ]; then args+=(-runs="$runs"); else args+=(-max_total_time="$seconds"); fi
  if build/fuzz/fuzz/fuzz_"$name" "${args[@]}" "$out" "fuzz/corpus/$name" >"$log" 2>&1; then
    echo "== fuzz $name: $(grep -o 'number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*') runs, nothing found"
  else
    echo "== fuzz $name: FAILED"
    tail -n 60 "$log"
    return 1
  fi
}

status=0
for name in "${names[@]}"; do
  if [ -n "$runs" ] && [ -n "${skip_ci[$name]:-}" ]; then
    echo "== fuzz $name: skipped (${skip_ci[$name]})"
    continue
  fi
  if [ -n "$runs" ]; then
    run_one "$name" || status=1
  else
    # At most `jobs` targets at once.
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || status=1; done
    run_one "$name" &
  fi
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
exit $status
