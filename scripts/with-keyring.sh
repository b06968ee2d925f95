#!/bin/sh
# Runs a command with a private D-Bus session bus and an unlocked secret
# service (gnome-keyring), e.g.: scripts/with-keyring.sh ctest --test-dir build
# The keyring lives in a temporary directory that is removed afterwards, so
# nothing of the user's own keyring is read or touched. Exit status: the command's.
set -eu

if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGUMENT...]" >&2
    exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool is missing (Debian packages: dbus, gnome-keyring)" >&2
        exit 2
    fi
done

keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/zorivel-keyring.XXXXXX")
trap 'rm -rf "$keyring_home"' EXIT

status=0
ZV_KEYRING_HOME=$keyring_home dbus-run-session -- sh -c '
    # The password only unlocks this throw-away keyring.
    # --start waits until the daemon owns its bus name: the command must not
    # race it, and a daemon on the bus ends with the bus.
    if ! printf %s throwaway | XDG_DATA_HOME="$ZV_KEYRING_HOME" \
            gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
       ! XDG_DATA_HOME="$ZV_KEYRING_HOME" \
            gnome-keyring-daemon --start --components=secrets >/dev/null; then
        echo "with-keyring.sh: gnome-keyring-daemon did not start" >&2
        exit 2
    fi
    unset ZV_KEYRING_HOME
    exec "$@"
' with-keyring "$@" || status=$?
exit "$status"
