#!/usr/bin/env bash
# Builds twice (optimised; AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs every test on both builds, with a real secret service.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/make-media.sh   # sample media of zorivel-service (git-ignored)
jobs=$(nproc)

build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
}

build build/release -DCMAKE_BUILD_TYPE=Release
build build/asan -DCMAKE_BUILD_TYPE=Debug -DZORIVEL_SANITIZE=ON -DZORIVEL_BENCH=OFF

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for dir in build/release build/asan; do
  echo "== tests: $dir"
  ./scripts/with-keyring.sh ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 || status=1
done
exit $status
