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

# Both servers lead a process group of their own (Postfix's master calls setsid,
# Dovecot runs under setsid). A pid file may outlive its process: only a pid that
# still runs the expected program counts.
groups=()
pf_pid=$(tr -d ' ' 2>/dev/null < "$DATA/postfix/spool/pid/master.pid")
[ -n "$pf_pid" ] || pf_pid=$(cat "$PIDS/postfix.pid" 2>/dev/null)
alive "$pf_pid" && grep -qx master "/proc/$pf_pid/comm" 2>/dev/null && groups+=("$pf_pid")
dc_pid=$(cat "$DATA/run/master.pid" 2>/dev/null)
[ -n "$dc_pid" ] || dc_pid=$(cat "$PIDS/dovecot.pid" 2>/dev/null)
alive "$dc_pid" && grep -qx dovecot "/proc/$dc_pid/comm" 2>/dev/null && groups+=("$dc_pid")

# TERM lets each master stop its children in order (as "postfix stop" would);
# whatever is still there after five seconds gets KILL.
for pid in "${groups[@]}"; do kill -TERM "$pid" 2>/dev/null; done
for _ in $(seq 1 50); do
  running=0
  for pid in "${groups[@]}"; do alive "$pid" && running=1; done
  [ $running = 0 ] && break
  sleep 0.1
done
for pid in "${groups[@]}"; do
  kill -KILL -- "-$pid" 2>/dev/null
  kill -KILL "$pid" 2>/dev/null
done
for _ in $(seq 1 30); do
  left=
  for pid in "${groups[@]}"; do left+=$(pgrep -g "$pid" 2>/dev/null); done
  [ -z "$left" ] && break
  sleep 0.1
done

rm -f "$PIDS/postfix.pid" "$PIDS/dovecot.pid" "$DIR/env"
# Data that start.sh put below /tmp goes with the servers.
if [ $keep_data = 0 ] && [ -L "$DIR/data" ]; then
  case "$DATA" in /tmp/torvel-mail.*) rm -rf "$DATA" ;; esac
  rm -f "$DIR/data"
fi
exit 0
