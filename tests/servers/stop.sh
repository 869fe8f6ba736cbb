#!/usr/bin/env bash
# Stops the test mail servers that tests/servers/start.sh DIR started, also when
# the start failed halfway. Leaves DIR's logs in place; removes the data
# directory below /tmp when start.sh had to put it there. Always succeeds.
#
#   tests/servers/stop.sh DIR [--keep-data]
set -u
[ $# -ge 1 ] || { echo "usage: stop.sh DIR [--keep-data]" >&2; exit 0; }
keep_data=0
[ "${2:-}" = --keep-data ] && keep_data=1
[ -d "$1" ] || exit 0
DIR=$(cd "$1" && pwd)
PATH="$PATH:/usr/sbin:/sbin"
PIDS=$DIR/pids
DATA=$(cat "$PIDS/data" 2>/dev/null)
[ -n "$DATA" ] || DATA=$DIR/data

alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

# Sends TERM to the process group of pid (both servers lead their own group),
# then KILL to whatever is still there after a few seconds.
stop_group() {
  local pid=$1 i
  alive "$pid" || return 0
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
  for i in $(seq 1 50); do
    alive "$pid" || break
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null
  kill -KILL "$pid" 2>/dev/null
  for i in $(seq 1 20); do
    [ -z "$(pgrep -g "$pid" 2>/dev/null)" ] && break
    sleep 0.1
  done
  return 0
}

# Postfix: the orderly way first, then by pid.
PF=$DATA/postfix
if [ -f "$PF/etc/main.cf" ]; then
  postfix -c "$PF/etc" stop </dev/null >/dev/null 2>&1
fi
pf_pid=$(tr -d ' ' < "$PF/spool/pid/master.pid" 2>/dev/null)
[ -n "$pf_pid" ] || pf_pid=$(cat "$PIDS/postfix.pid" 2>/dev/null)
# A pid file may outlive its process: only a Postfix master counts.
if alive "$pf_pid" && grep -q master "/proc/$pf_pid/comm" 2>/dev/null; then
  stop_group "$pf_pid"
fi

# Dovecot runs in the foreground under setsid, so its pid leads its group.
dc_pid=$(cat "$PIDS/dovecot.pid" 2>/dev/null)
if alive "$dc_pid" && grep -q dovecot "/proc/$dc_pid/comm" 2>/dev/null; then
  stop_group "$dc_pid"
fi

rm -f "$PIDS/postfix.pid" "$PIDS/dovecot.pid" "$DIR/env"
# Data that start.sh put below /tmp goes with the servers.
if [ $keep_data = 0 ] && [ -L "$DIR/data" ]; then
  case "$DATA" in /tmp/torvel-mail.*) rm -rf "$DATA" ;; esac
  rm -f "$DIR/data"
fi
exit 0
