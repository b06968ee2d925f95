#!/usr/bin/env bash
# The paired whole-process start-up comparison: zorivel, headless, from its
# start to the series home's first frame, against a process that only
# fetches and decodes the same splash answer, both against zorivel-service
# on 127.0.0.1 serving the benchmarks' generated catalogue (100k and 1M
# series). Runs alternate; prints the medians and the spread of the ratio.
#   bench/startup-compare.sh [--runs N] [--build DIR] [--zorivel BINARY]
# --build: the optimised build tree (default build/release, configured and
# built here with at most ZORIVEL_JOBS jobs, 3 by default).
# --zorivel: time another build of the program against the same answer.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=10 build=build/release zorivel=
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --zorivel) zorivel=$(realpath "$2"); shift 2 ;;
    *) echo "usage: $0 [--runs N] [--build DIR] [--zorivel BINARY]" >&2; exit 2 ;;
  esac
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORIVEL_BENCH=ON >/dev/null
ninja -C "$build" -j "${ZORIVEL_JOBS:-3}" zv_app_bench zv_splash_fetch zorivel media >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
ZV_APP_BENCH_PAIRS=$runs ZV_APP_BENCH_ZORIVEL=$zorivel "$build/bench/app/zv_app_bench" \
  --benchmark_filter='^BM_StartupPaired/' --benchmark_min_time=0 \
  --benchmark_out="$out" --benchmark_out_format=json \
  --benchmark_format=console >&2 || true
python3 - "$out" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
rows = [b for b in data["benchmarks"] if b["name"].startswith("BM_StartupPaired/")]
if not rows or any(b.get("error_occurred") for b in rows):
    for b in rows:
        if b.get("error_occurred"): print(b["name"], b.get("error_message"), file=sys.stderr)
    sys.exit(1)
print(f"{'series':>9} {'pairs':>5} {'program ms':>11} {'fetch+decode ms':>16} {'ratio':>6} {'ratio spread':>14}")
for b in rows:
    print(f"{int(b['series']):>9} {int(b['iterations']):>5} {b['app_ms']:>11.0f} {b['fetch_decode_ms']:>16.0f} "
          f"{b['ratio']:>6.2f} {b['ratio_min']:>6.2f}-{b['ratio_max']:<7.2f}")
PY
