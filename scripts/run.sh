#!/usr/bin/env bash
# Builds what is missing and runs the application against zorivel-service on
# 127.0.0.1: in its window when there is a display, else headless with
# scripts/demo.zvs. Extra arguments go to the application.
#
#   --iptv   the service answers `back` false: the application opens the IPTV
#            front end's sign-in (account and playlist address in the README)
set -euo pipefail
cd "$(dirname "$0")/.."
service_args=()
app_args=()
demo=scripts/demo.zvs
for arg in "$@"; do
  case "$arg" in
    --iptv) service_args+=(--back false); demo=scripts/demo-iptv.zvs ;;
    *) app_args+=("$arg") ;;
  esac
done
./scripts/deps.sh
./scripts/make-media.sh   # sample media of zorivel-service (git-ignored)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build/release zorivel zorivel-service zorivel-receiver

port=${ZORIVEL_SERVICE_PORT:-8787}
data_dir=${ZORIVEL_DATA_DIR:-$PWD/build/run-data}
mkdir -p "$data_dir"
# Waits for a started server's line in its log (or its early death).
wait_for_line() {  # PID LOG TEXT
  for _ in $(seq 100); do
    grep -q "$3" "$2" && break
    kill -0 "$1" 2>/dev/null || { cat "$2"; exit 1; }
    sleep 0.1
  done
  cat "$2"
}
log=$(mktemp)
receiver_log=$(mktemp)
# The sign-in's playlist is served over TLS on the template's port, with a
# certificate of the local authority that make-media.sh made; the application
# trusts that authority besides the system's.
playlist_port=${ZORIVEL_PLAYLIST_PORT:-25463}
./build/release/tools/service/zorivel-service --port "$port" --playlist-port "$playlist_port" \
  "${service_args[@]}" >"$log" 2>&1 &
service_pid=$!
receiver_pid=""
trap 'kill $service_pid $receiver_pid 2>/dev/null || true; rm -f "$log" "$receiver_log"' EXIT
wait_for_line $service_pid "$log" "listening on"

# The cast receiver beside it, named in the configuration. It listens on
# 127.0.0.1 only, so it is not announced by DNS-SD: the address an
# announcement carries would not reach it. In the window it plays in a
# window of its own; headless it plays without output.
receiver_port=${ZORIVEL_RECEIVER_PORT:-8009}
receiver_args=(--port "$receiver_port" --name "Zorivel Receiver" --no-announce)
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then receiver_args+=(--window); fi
./build/release/tools/receiver/zorivel-receiver "${receiver_args[@]}" >"$receiver_log" 2>&1 &
receiver_pid=$!
wait_for_line $receiver_pid "$receiver_log" "zorivel-receiver:"

config="$data_dir/run.toml"
{
  printf 'trusted_ca_file = "%s"\n' "$PWD/tools/service/media/tls/ca.pem"
  printf 'cast_receivers = "Zorivel Receiver@127.0.0.1:%s"\n' "$receiver_port"
} >"$config"
app_args=(--config "$config" "${app_args[@]}")
# Secrets go to the desktop's keyring; with no session bus (a bare console or
# container) a throw-away one is started for this run.
keyring=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "No D-Bus session: secrets are kept in a temporary keyring for this run only."
  keyring=(./scripts/with-keyring.sh)
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${SDL_VIDEODRIVER:-}" ]; then
  # The window: Ctrl+R turns it, Ctrl+P starts or stops picture in picture.
  "${keyring[@]}" ./build/release/app/zorivel --data-dir "$data_dir" "${app_args[@]}"
else
  echo "No display (DISPLAY and WAYLAND_DISPLAY are not set): running headless with $demo."
  echo "To drive it yourself: ./build/release/app/zorivel --headless --data-dir \"$data_dir\" --script FILE"
  "${keyring[@]}" ./build/release/app/zorivel --headless --data-dir "$data_dir" --script "$demo" "${app_args[@]}"
fi
