#!/usr/bin/env bash
# Starts again one of the servers that tests/servers/start.sh DIR started and a test
# killed, with the same configuration, ports and accounts, and waits until it answers.
#
#   tests/servers/restart.sh DIR dovecot|postfix
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: restart.sh DIR dovecot|postfix" >&2; exit 2; }
DIR=$(cd "$1" && pwd) || exit 1
PATH="$PATH:/usr/sbin:/sbin"
DATA=$(cat "$DIR/pids/data") || exit 1
POP3_HOST=$(sed -n 's/^POP3_HOST=//p' "$DIR/env")
POP3_PORT=$(sed -n 's/^POP3_PORT=//p' "$DIR/env")
SMTP_HOST=$(sed -n 's/^SMTP_HOST=//p' "$DIR/env")
SMTP_PORT=$(sed -n 's/^SMTP_PORT=//p' "$DIR/env")

greets() {  # address port expected-prefix
  local line
  line=$(timeout 5 bash -c "exec 3<>/dev/tcp/$1/$2 && printf 'QUIT\r\n' >&3 && head -n 1 <&3" 2>/dev/null)
  case "$line" in "$3"*) return 0 ;; esac
  return 1
}
wait_until() {  # seconds command...
  local deadline=$(( SECONDS + $1 )); shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

case $2 in
  dovecot)
    setsid dovecot -F -c "$DATA/dovecot/dovecot.conf" </dev/null >>"$DIR/log/dovecot.out" 2>&1 &
    wait_until 30 greets "$POP3_HOST" "$POP3_PORT" "+OK" || exit 1
    wait_until 10 test -s "$DATA/run/master.pid" && cp "$DATA/run/master.pid" "$DIR/pids/dovecot.pid"
    ;;
  postfix)
    postfix -c "$DATA/postfix/etc" start </dev/null >>"$DIR/log/postfix.out" 2>&1 || exit 1
    wait_until 30 greets "$SMTP_HOST" "$SMTP_PORT" "220" || exit 1
    tr -d ' ' < "$DATA/postfix/spool/pid/master.pid" > "$DIR/pids/postfix.pid"
    ;;
  *) echo "restart.sh: unknown server $2" >&2; exit 2 ;;
esac
