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
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool is missing (Debian packages: dbus, gnome-keyring, libsecret-tools)" >&2
        exit 2
    fi
done

keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/zorivel-keyring.XXXXXX")
trap 'rm -rf "$keyring_home"' EXIT

# A bus of our own that starts no service on demand: otherwise a client that
# asks before our daemon has taken its name gets a second daemon, started by
# the bus with the user's own (locked) keyring, which then asks for a password.
cat >"$keyring_home/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

status=0
ZV_KEYRING_HOME=$keyring_home dbus-run-session --config-file="$keyring_home/bus.conf" -- sh -c '
    # One daemon only: --daemonize returns once it is initialised, with the
    # throw-away login keyring unlocked by this password. A second daemon
    # started beside it would hold the same keyring locked.
    printf %s throwaway | XDG_DATA_HOME="$ZV_KEYRING_HOME" \
        gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
    unset ZV_KEYRING_HOME
    # Wait until an item can really be stored: the command must not race it.
    tries=0
    until printf x | secret-tool store --label zorivel-probe zorivel-probe 1 2>/dev/null &&
          secret-tool clear zorivel-probe 1 2>/dev/null; do
        tries=$((tries + 1))
        if [ "$tries" -gt 300 ]; then
            echo "with-keyring.sh: the secret service did not become usable" >&2
            exit 2
        fi
        sleep 0.1
    done
    exec "$@"
' with-keyring "$@" || status=$?
exit "$status"
