#!/usr/bin/env bash
# Starts the test mail servers in DIR: Dovecot (POP3 with STARTTLS and implicit
# TLS, plus the SASL socket Postfix authenticates against) and Postfix (submission
# with STARTTLS + AUTH, smtps, virtual delivery into the Maildirs Dovecot serves).
# Both take a password or an OAuth2 bearer token (XOAUTH2, OAUTHBEARER): a JWT
# that Dovecot checks with a key made for this run (OAUTH_KEY_FILE in the env).
# Everything listens on free loopback ports chosen now; certificates come from a
# throwaway CA made for this run. On success DIR/env holds KEY=VALUE lines for
# the tests. Must run as root. tests/servers/stop.sh DIR stops everything again.
#
#   tests/servers/start.sh DIR
set -uo pipefail
umask 022

die() { echo "start.sh: $*" >&2; exit 1; }

[ $# -eq 1 ] || die "usage: start.sh DIR"
[ "$(id -u)" -eq 0 ] || die "the test mail servers need root (Dovecot and Postfix drop privileges themselves)"
for tool in dovecot postfix postconf openssl setsid flock timeout; do
  command -v "$tool" >/dev/null 2>&1 || PATH="$PATH:/usr/sbin:/sbin"
  command -v "$tool" >/dev/null 2>&1 ||
    die "$tool is missing: run scripts/install-deps.sh --tests"
done
[ -x /usr/lib/dovecot/pop3 ] || die "dovecot-pop3d is missing: run scripts/install-deps.sh --tests"

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$1" || die "cannot create $1"
DIR=$(cd "$1" && pwd)

# Whatever a previous run in DIR left behind goes first.
"$HERE/stop.sh" "$DIR" >/dev/null 2>&1 || true
find "$DIR" -mindepth 1 -maxdepth 1 -exec rm -rf {} + 2>/dev/null
chmod 755 "$DIR"

MAIL_DOMAIN=torvel.test
SMTP_HOST=127.0.0.1
# Dovecot counts a connection whose two ends have the same address as secure and
# would then accept a password without TLS. POP3 therefore listens on a second
# loopback address, so that a client on 127.0.0.1 must use STARTTLS as it would
# with a real server.
POP3_HOST=127.0.0.2
MAIL_USER=mail
MAIL_UID=$(id -u "$MAIL_USER" 2>/dev/null) || die "no system user '$MAIL_USER' to own the mail"
MAIL_GID=$(id -g "$MAIL_USER")
USERS=(user1 user2 user3)

# The mail processes run as MAIL_UID and the SMTP server as postfix: every
# directory above the data must let them through, and socket paths must stay
# short. When DIR does not allow that (a checkout below /root, a deep build
# directory), the data lives in a private directory below /tmp instead and
# DIR/data points there.
reachable() {
  local p=$1 mode
  while [ "$p" != / ]; do
    mode=$(stat -Lc %a "$p") || return 1
    (( (8#$mode & 1) != 0 )) || return 1
    p=$(dirname "$p")
  done
}
if reachable "$DIR" && [ ${#DIR} -le 60 ]; then
  DATA=$DIR/data
  mkdir -p "$DATA"
else
  DATA=$(mktemp -d /tmp/torvel-mail.XXXXXXXX) || die "mktemp failed"
  chmod 755 "$DATA"
  ln -sfn "$DATA" "$DIR/data"
fi

LOG_DIR=$DIR/log
PIDS=$DIR/pids
CERTS=$DATA/certs
DC=$DATA/dovecot          # Dovecot configuration and state
RUN=$DATA/run             # Dovecot base_dir (sockets)
PF=$DATA/postfix          # Postfix config, queue and data directories
MAILROOT=$DATA/mail       # userN/Maildir
mkdir -p "$LOG_DIR" "$PIDS" "$CERTS" "$DC/state" "$PF/etc" "$PF/spool" "$PF/data" "$MAILROOT"
echo "$DATA" > "$PIDS/data"

# ---- certificates: a throwaway CA and a server certificate for localhost ----
make_certs() {
  cat > "$CERTS/server.ext" <<EOF
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:$POP3_HOST
EOF
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 \
      -keyout "$CERTS/ca.key" -out "$CERTS/ca.pem" -subj "/O=Torvel tests/CN=Torvel Test CA $$" \
      -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign,cRLSign" &&
  openssl req -newkey rsa:2048 -nodes -sha256 \
      -keyout "$CERTS/server.key" -out "$CERTS/server.csr" -subj "/O=Torvel tests/CN=localhost" &&
  openssl x509 -req -sha256 -days 30 -in "$CERTS/server.csr" \
      -CA "$CERTS/ca.pem" -CAkey "$CERTS/ca.key" -set_serial "0x$(openssl rand -hex 8)" \
      -extfile "$CERTS/server.ext" -out "$CERTS/server.pem"
}
make_certs > "$LOG_DIR/openssl.log" 2>&1 || { cat "$LOG_DIR/openssl.log" >&2; die "making the certificates failed"; }
chmod 600 "$CERTS"/*.key
# The key signs nothing else: drop it so the CA cannot be abused later.
rm -f "$CERTS/ca.key" "$CERTS/server.csr"

# ---- users: fresh passwords every run ----
declare -A PASS
: > "$DC/users"
for u in "${USERS[@]}"; do
  PASS[$u]=$(openssl rand -hex 9)
  echo "$u:{PLAIN}${PASS[$u]}::::::" >> "$DC/users"
  mkdir -p "$MAILROOT/$u/Maildir/"{new,cur,tmp}
done
chown root:dovecot "$DC/users"
chmod 640 "$DC/users"
chown -R "$MAIL_UID:$MAIL_GID" "$MAILROOT"
chmod -R u+rwX,go-rwx "$MAILROOT"/*
chmod 755 "$MAILROOT"

# ---- OAuth2: bearer tokens, JWTs signed HS256 with a key made for this run ----
# Dovecot checks the tokens itself (no introspection server): the signature
# with the key below, the expiry, the issuer and the audience ("aud" must hold
# OAUTH_AUDIENCE). The user is the token's "email" claim, the full address
# (user1@torvel.test); the login name given with the token may be "user1" or the
# address. The tests' authorization server signs with OAUTH_KEY_FILE (base64).
OAUTH_ISSUER=https://auth.torvel.test
OAUTH_AUDIENCE=torvel-test-client
OAUTH_KEYS=$DC/oauth2-keys
mkdir -p "$OAUTH_KEYS/default/HS256"
openssl rand -base64 32 | tr -d '\n' > "$DC/oauth2.key" || die "making the token key failed"
# Looked up as <authorized party>/<algorithm>/<key id>: "default" for tokens that
# name neither.
cp "$DC/oauth2.key" "$OAUTH_KEYS/default/HS256/default"
chmod 755 "$OAUTH_KEYS" "$OAUTH_KEYS/default" "$OAUTH_KEYS/default/HS256"
chmod 644 "$DC/oauth2.key" "$OAUTH_KEYS/default/HS256/default"
cat > "$DC/oauth2.conf.ext" <<EOC
introspection_mode = local
local_validation_key_dict = fs:posix:prefix=$OAUTH_KEYS/
username_attribute = email
username_format = %Ln
issuers = $OAUTH_ISSUER
client_id = $OAUTH_AUDIENCE
EOC
chmod 644 "$DC/oauth2.conf.ext"

# ---- ports: free loopback ports, picked at random ----
CHOSEN=" "
port_free() {
  if command -v ss >/dev/null 2>&1; then
    [ -z "$(ss -Htan "( sport = :$1 )" 2>/dev/null)" ]
  else  # without iproute2: nobody answers on either loopback address
    ! timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null &&
    ! timeout 2 bash -c "exec 3<>/dev/tcp/$POP3_HOST/$1" 2>/dev/null
  fi
}
free_port() {
  local p i
  for i in $(seq 1 200); do
    p=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
    case "$CHOSEN" in *" $p "*) continue ;; esac
    if port_free "$p"; then
      CHOSEN="$CHOSEN$p "
      echo "$p"
      return 0
    fi
  done
  return 1
}

# ---- waiting for a server to answer ----
# Plain: read the greeting straight from the socket. TLS: through openssl, which
# also proves that the certificate verifies against the CA.
greets() {  # address port expected-prefix [tls]
  local addr=$1 port=$2 want=$3 line=
  if [ "${4:-}" = tls ]; then
    line=$(printf 'QUIT\r\n' |
           timeout 5 openssl s_client -connect "$addr:$port" -servername localhost \
             -CAfile "$CERTS/ca.pem" -verify_return_error -verify_hostname localhost \
             -quiet 2>/dev/null | head -n 1)
  else
    line=$(timeout 5 bash -c "exec 3<>/dev/tcp/$addr/$port && printf 'QUIT\r\n' >&3 && head -n 1 <&3" 2>/dev/null)
  fi
  case "$line" in "$want"*) return 0 ;; esac
  return 1
}

wait_until() {  # seconds command...
  local deadline=$(( SECONDS + $1 )); shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# ---- Dovecot ----
write_dovecot() {
  cat > "$DC/dovecot.conf" <<EOF
# Test POP3 server of the Torvel test suite (generated by tests/servers/start.sh).
instance_name = torvel-test-$$
base_dir = $RUN
state_dir = $DC/state
protocols = pop3
listen = $POP3_HOST
log_path = $LOG_DIR/dovecot.log
info_log_path = $LOG_DIR/dovecot.log
debug_log_path = $LOG_DIR/dovecot.log
auth_verbose = yes
auth_mechanisms = plain login xoauth2 oauthbearer
# A login name and a full address name the same user: "user1", "user1@$MAIL_DOMAIN".
auth_username_format = %Ln
disable_plaintext_auth = yes

first_valid_uid = $MAIL_UID
last_valid_uid = $MAIL_UID
first_valid_gid = $MAIL_GID
mail_location = maildir:$MAILROOT/%n/Maildir
mail_fsync = never
pop3_uidl_format = %08Xv%08Xu
pop3_fast_size_lookups = yes

ssl = yes
ssl_cert = <$CERTS/server.pem
ssl_key = <$CERTS/server.key
ssl_min_protocol = TLSv1.2

passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = $DC/oauth2.conf.ext
}
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%n $DC/users
}
userdb {
  driver = static
  args = uid=$MAIL_UID gid=$MAIL_GID home=$MAILROOT/%n
}

service pop3-login {
  inet_listener pop3 {
    address = $POP3_HOST
    port = $POP3_PORT
  }
  inet_listener pop3s {
    address = $POP3_HOST
    port = $POP3S_PORT
    ssl = yes
  }
}
service auth {
  unix_listener auth-postfix {
    mode = 0660
    user = postfix
    group = postfix
  }
}
# No growing delay after failed log-ons (the tests refuse tokens and passwords on
# purpose, one after the other); the first failure still waits as usual.
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
EOF
}

start_dovecot() {
  setsid dovecot -F -c "$DC/dovecot.conf" </dev/null >>"$LOG_DIR/dovecot.out" 2>&1 &
  echo $! > "$PIDS/dovecot.pid"
}

dovecot_ready() {
  test -S "$RUN/auth-postfix" && test -s "$RUN/master.pid" &&
    cp "$RUN/master.pid" "$PIDS/dovecot.pid"
}

# ---- Postfix ----
write_postfix() {
  cat > "$PF/etc/main.cf" <<EOF
# Test SMTP server of the Torvel test suite (generated by tests/servers/start.sh).
compatibility_level = 3.6
config_directory = $PF/etc
queue_directory = $PF/spool
data_directory = $PF/data
meta_directory = /etc/postfix
mail_owner = postfix
setgid_group = postdrop
maillog_file = $LOG_DIR/postfix.log
maillog_file_prefixes = $LOG_DIR
syslog_name = postfix-torvel

myhostname = mail.$MAIL_DOMAIN
mydomain = $MAIL_DOMAIN
myorigin = \$mydomain
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
biff = no
append_dot_mydomain = no
smtputf8_enable = no
message_size_limit = 52428800

# Nothing leaves this machine and nothing is looked up in the DNS.
smtp_dns_support_level = disabled
smtpd_peername_lookup = no
relay_domains =
relayhost =
default_transport = error:5.7.1 the test server delivers only to $MAIL_DOMAIN
relay_transport = error:5.7.1 the test server delivers only to $MAIL_DOMAIN
local_transport = error:5.7.1 the test server delivers only to $MAIL_DOMAIN
alias_maps =
alias_database =
local_recipient_maps =

# Every address of the test domain is a Maildir that Dovecot serves.
virtual_mailbox_domains = $MAIL_DOMAIN
virtual_mailbox_base = $MAILROOT
virtual_mailbox_maps = texthash:$PF/etc/vmailbox
virtual_uid_maps = static:$MAIL_UID
virtual_gid_maps = static:$MAIL_GID
virtual_minimum_uid = $MAIL_UID
virtual_mailbox_limit = 0
virtual_transport = virtual

# Fast delivery: no waiting on queue scans.
queue_run_delay = 5s
minimal_backoff_time = 5s
maximal_backoff_time = 10s
in_flow_delay = 0

smtpd_tls_cert_file = $CERTS/server.pem
smtpd_tls_key_file = $CERTS/server.key
smtpd_tls_security_level = encrypt
smtpd_tls_auth_only = yes
smtpd_tls_loglevel = 1
smtpd_sasl_type = dovecot
smtpd_sasl_path = $RUN/auth-postfix
smtpd_sasl_auth_enable = yes
smtpd_sasl_authenticated_header = no
smtpd_relay_restrictions = reject_unauth_destination
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
EOF
  : > "$PF/etc/vmailbox"
  for u in "${USERS[@]}"; do
    echo "$u@$MAIL_DOMAIN $u/Maildir/" >> "$PF/etc/vmailbox"
  done

  # Only the two listeners the tests use; the rest are Postfix's internal services.
  cat > "$PF/etc/master.cf" <<EOF
# service type  private unpriv  chroot  wakeup  maxproc command + args
$SMTP_HOST:$SMTP_PORT inet n - n - - smtpd
  -o syslog_name=postfix-torvel/submission
  -o smtpd_tls_security_level=encrypt
  -o smtpd_sasl_auth_enable=yes
$SMTP_HOST:$SMTPS_PORT inet n - n - - smtpd
  -o syslog_name=postfix-torvel/smtps
  -o smtpd_tls_wrappermode=yes
  -o smtpd_sasl_auth_enable=yes
  -o smtpd_sasl_mechanism_filter=!external,!oauthbearer,static:rest
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
proxywrite unix -       -       n       -       1       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
local     unix  -       n       n       -       -       local
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
EOF
  chown -R postfix:postfix "$PF/data"
}

# Postfix runs with a configuration directory of its own only when the default
# main.cf lists that directory. Add it once; keep whatever else is there.
allow_postfix_config() {
  local main=/etc/postfix/main.cf
  (
    flock 9
    [ -f "$main" ] || printf '# Written for the Torvel test mail servers; the system Postfix stays unused.\n' > "$main"
    # Directories of runs that are gone drop out, so the line does not grow.
    local current d keep=()
    current=$(postconf -h -c /etc/postfix alternate_config_directories 2>/dev/null)
    for d in ${current//,/ }; do
      [ "$d" = "$PF/etc" ] && continue
      case "$d" in
        /*) [ -f "$d/main.cf" ] || continue ;;
      esac
      keep+=("$d")
    done
    keep+=("$PF/etc")
    [ " ${current//,/ } " = " ${keep[*]} " ] ||
      postconf -c /etc/postfix -e "alternate_config_directories = ${keep[*]}"
  ) 9>>/etc/postfix/.torvel-tests.lock
}

start_postfix() {
  postfix -c "$PF/etc" start </dev/null >>"$LOG_DIR/postfix.out" 2>&1 || return 1
  local pidfile=$PF/spool/pid/master.pid
  wait_until 10 test -s "$pidfile" || return 1
  tr -d ' ' < "$pidfile" > "$PIDS/postfix.pid"
}

show_logs() {
  for f in "$LOG_DIR"/dovecot.out "$LOG_DIR"/dovecot.log "$LOG_DIR"/postfix.out "$LOG_DIR"/postfix.log; do
    [ -s "$f" ] && { echo "---- $f" >&2; tail -n 30 "$f" >&2; }
  done
}

allow_postfix_config || die "cannot list $PF/etc in /etc/postfix/main.cf"

# A port that was free a moment ago may be taken by the time a server binds it:
# then everything starts again on new ports.
started=0
for attempt in 1 2 3; do
  POP3_PORT=$(free_port) && POP3S_PORT=$(free_port) &&
  SMTP_PORT=$(free_port) && SMTPS_PORT=$(free_port) || die "no free loopback ports"
  CHOSEN=" $POP3_PORT $POP3S_PORT $SMTP_PORT $SMTPS_PORT "
  write_dovecot
  write_postfix
  if start_dovecot && wait_until 30 dovecot_ready && start_postfix &&
     wait_until 30 greets "$POP3_HOST" "$POP3_PORT" "+OK" &&
     wait_until 30 greets "$POP3_HOST" "$POP3S_PORT" "+OK" tls &&
     wait_until 30 greets "$SMTP_HOST" "$SMTP_PORT" "220" &&
     wait_until 30 greets "$SMTP_HOST" "$SMTPS_PORT" "220" tls; then
    started=1
    break
  fi
  echo "start.sh: attempt $attempt failed" >&2
  show_logs
  "$HERE/stop.sh" "$DIR" --keep-data >/dev/null 2>&1
done
[ $started = 1 ] || die "the mail servers did not start (logs in $LOG_DIR)"

{
  echo "POP3_HOST=$POP3_HOST"
  echo "POP3_PORT=$POP3_PORT"
  echo "POP3S_PORT=$POP3S_PORT"
  echo "SMTP_HOST=$SMTP_HOST"
  echo "SMTP_PORT=$SMTP_PORT"
  echo "SMTPS_PORT=$SMTPS_PORT"
  echo "CA_FILE=$CERTS/ca.pem"
  echo "MAIL_DOMAIN=$MAIL_DOMAIN"
  n=0
  for u in "${USERS[@]}"; do
    n=$((n + 1))
    echo "USER$n=$u"
    echo "PASS$n=${PASS[$u]}"
    echo "MAILDIR_USER$n=$MAILROOT/$u/Maildir"
  done
  echo "MAIL_UID=$MAIL_UID"
  echo "MAIL_GID=$MAIL_GID"
  echo "LOG_DIR=$LOG_DIR"
  echo "POSTFIX_CONFIG=$PF/etc"
  echo "OAUTH_KEY_FILE=$DC/oauth2.key"
  echo "OAUTH_ISSUER=$OAUTH_ISSUER"
  echo "OAUTH_AUDIENCE=$OAUTH_AUDIENCE"
} > "$DIR/env.tmp" && mv "$DIR/env.tmp" "$DIR/env"
echo "start.sh: mail servers up: POP3 $POP3_PORT, POP3S $POP3S_PORT, SMTP $SMTP_PORT, SMTPS $SMTPS_PORT ($DIR/env)"
