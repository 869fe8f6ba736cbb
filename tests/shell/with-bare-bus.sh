#!/bin/sh
# Runs a command inside a private D-Bus session bus on which no keyring runs and none
# can be started (no service files): a desktop without any keyring.
set -e
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export HOME="$root" TORVEL_EXPECT_KEYRING=none
exec dbus-run-session --config-file="$root/bus.conf" -- "$@"
