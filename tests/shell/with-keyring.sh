#!/bin/sh
# Runs a command inside a private D-Bus session that holds a fresh, unlocked keyring
# (gnome-keyring's Secret Service), with a throw-away HOME. Everything it starts ends
# with the session.
set -e
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/run" "$root/data"
chmod 700 "$root/run"
export HOME="$root" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/run"
export TORVEL_EXPECT_KEYRING=1
dbus-run-session -- sh -c '
  printf %s torvel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' sh "$@"
