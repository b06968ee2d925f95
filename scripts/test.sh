#!/usr/bin/env bash
# Builds twice (optimised; AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs every test on both builds, with a real secret service; then builds the
# fuzz targets and runs each for a fixed number of inputs.
# Parts can be named to run only those: scripts/test.sh [release] [asan] [fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(release asan fuzz)
./scripts/deps.sh
./scripts/make-media.sh   # sample media of zorivel-service (git-ignored)
jobs=${ZORIVEL_JOBS:-$(nproc)}  # ZORIVEL_JOBS: fewer on a shared machine

build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for part in "${parts[@]}"; do
  case $part in
    release) dir=build/release; build $dir -DCMAKE_BUILD_TYPE=Release ;;
    asan) dir=build/asan; build $dir -DCMAKE_BUILD_TYPE=Debug -DZORIVEL_SANITIZE=ON -DZORIVEL_BENCH=OFF ;;
    fuzz)
      # Short runs from the seed corpora; scripts/fuzz.sh --time runs them longer.
      echo "== fuzz targets"
      ZORIVEL_JOBS=$jobs ./scripts/fuzz.sh --runs 5000 || status=1
      continue ;;
    *) echo "unknown part $part (release, asan, fuzz)" >&2; exit 2 ;;
  esac
  echo "== tests: $dir"
  ./scripts/with-keyring.sh ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 || status=1
done
exit $status
