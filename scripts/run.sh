#!/usr/bin/env bash
# Builds what is missing and runs the application against zorivel-service on
# 127.0.0.1. Extra arguments go to the application.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/make-media.sh   # sample media of zorivel-service (git-ignored)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build/release zorivel zorivel-service

port=${ZORIVEL_SERVICE_PORT:-8787}
data_dir=${ZORIVEL_DATA_DIR:-$PWD/build/run-data}
mkdir -p "$data_dir"
log=$(mktemp)
./build/release/tools/service/zorivel-service --port "$port" >"$log" 2>&1 &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 100); do
  grep -q "listening on" "$log" && break
  kill -0 $service_pid 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.1
done
echo "$(cat "$log")"
./build/release/app/zorivel --headless --data-dir "$data_dir" --script scripts/demo.zvs "$@"
