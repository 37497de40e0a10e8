#!/bin/sh
# Runs a command inside a private D-Bus session that holds a Secret Service
# (gnome-keyring-daemon), with a fresh home and XDG folders, so that key tests
# never see or touch the keyring of the user who runs them.
#
#   with-keyring.sh [--no-login-keyring] command [argument...]
#
# By default the daemon creates the login keyring and unlocks it with a test
# password. With --no-login-keyring it starts without one, as a keyring that
# was never unlocked: writes fail while reads report no entry.
#
# Without DISPLAY a missing or locked keyring cannot open a password prompt,
# which would wait for a user; every step is bounded by a timeout besides.
set -eu

unlock=yes
if [ "${1:-}" = "--no-login-keyring" ]; then
    unlock=no
    shift
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [--no-login-keyring] command [argument...]" >&2
    exit 2
fi

top=$(mktemp -d "${TMPDIR:-/tmp}/telvane-keyring.XXXXXX")
trap 'rm -rf "$top"' EXIT INT TERM
chmod 700 "$top"
for d in home data config cache runtime; do
    mkdir -m 700 "$top/$d"
done

export HOME="$top/home"
export XDG_DATA_HOME="$top/data"
export XDG_CONFIG_HOME="$top/config"
export XDG_CACHE_HOME="$top/cache"
export XDG_RUNTIME_DIR="$top/runtime"
export TELVANE_KEYRING_STATE="$unlock"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

set +e
timeout -k 5 170 dbus-run-session -- sh -c '
    unlock=$1
    shift
    if [ "$unlock" = yes ]; then
        printf "%s" "telvane-test-password" |
            gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    else
        gnome-keyring-daemon --foreground --components=secrets </dev/null >/dev/null 2>&1 &
    fi
    daemon=$!
    stop_daemon() {
        kill "$daemon" 2>/dev/null
        wait "$daemon" 2>/dev/null
    }
    trap stop_daemon EXIT
    if ! gdbus wait --session --timeout 10 org.freedesktop.secrets; then
        echo "with-keyring.sh: the Secret Service did not start" >&2
        exit 1
    fi
    timeout -k 5 150 "$@"
' sh "$unlock" "$@"
rc=$?
set -e
exit $rc
