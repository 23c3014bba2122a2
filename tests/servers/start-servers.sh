#!/bin/bash
# Starts the real FTP servers of the test run on loopback and describes them in
# STATE_DIR/servers.env, which tests read through TestServers.h.
#
#   start-servers.sh STATE_DIR        (stop them with stop-servers.sh STATE_DIR)
#
# Needs root (a system user for vsftpd's PAM login, a private mount namespace for
# pure-ftpd's anonymous root, servers that change user); when run as another user it
# re-runs itself through "sudo -n".
#
# Instances (all on free high ports picked at start, each with its own passive range):
#   vsftpd          127.0.0.1, AUTH TLS offered, TLS session reuse required on data
#   vsftpd6         the same trees on ::1
#   vsftpd-tlsreq   the same trees, TLS required on control and data, reuse required
#   vsftpd-implicit the same trees, implicit TLS (TLS from the first byte), reuse required
#   vsftpd-active   the same trees, passive mode refused (pasv_enable=NO): active mode only
#   vsftpd-localtime the same trees, times in the server's own zone (use_localtime: LIST
#                   and MDTM both; TZ five and a half hours east of UTC for that process only)
#   pyftpdlib       127.0.0.1, AUTH TLS offered
#   pyftpdlib-othercert  the same trees, a second self-signed certificate that the CA
#                   file does not vouch for (a changed or unknown certificate)
#   pure-ftpd       127.0.0.1, AUTH TLS offered
#   pure-ftpd-tlsreq TLS required on control and data
#   proftpd         127.0.0.1, AUTH TLS offered, session reuse required (its default)
#   proftpd-tlsreq  TLS required on control and data, session reuse required
#   twisted         twisted's FTP server (no TLS)
#   aioftp          aioftp (no TLS)
#   ftp-srv         ftp-srv from npm (no TLS: ftp-srv-server.js says why)
#   npm-ftpd        "ftpd" from npm (no TLS)
#   inetutils       inetutils ftpd, one process per connection (no TLS, passive ports
#                   of its own choosing)
#
# servers.env, one KEY=VALUE a line. For each server of SERVERS (the key is its name
# without "-", in capitals):
#   <P>_HOST=127.0.0.1  <P>_PORT  <P>_ANON_ROOT  <P>_USER_HOME  <P>_MLSD=0|1  <P>_TLS=0|1
#   <P>_PASV_MIN  <P>_PASV_MAX   (absent for inetutils)
# and further:
#   SERVERS=vsftpd,pyftpdlib,pure-ftpd,proftpd,twisted,aioftp,ftp-srv,npm-ftpd,inetutils
#   VSFTPD6_HOST=::1 VSFTPD6_PORT   (absent where the host has no IPv6 loopback)
#   VSFTPD_TLSREQ_PORT PUREFTPD_TLSREQ_PORT PROFTPD_TLSREQ_PORT VSFTPD_IMPLICIT_PORT
#   VSFTPD_LOCALTIME_PORT
#   PYFTPDLIB_OTHERCERT_PORT  FTP_OTHER_CERT (the certificate that instance presents)
#   FTP_USER FTP_PASS FTP_CA (the certificate of the other servers, also their CA)
#   FTP_RUN_ROOT (the temporary folder holding trees, configs and logs)
#
# Environment: FTP_USER (default ftptest), FTP_PASS (default ftptest-pass),
# TARNWICK_PKG_DIR (where pure-ftpd, proftpd and inetutils ftpd are unpacked and the npm
# servers installed; default STATE_DIR/pkgs, kept between runs so a rebuild does not
# download them again).
set -euo pipefail

# The servers read their trees, configs and certificates as users of their own: what is
# made here is readable whatever the caller's umask.
umask 022

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
STATE=${1:?usage: start-servers.sh STATE_DIR}
mkdir -p "$STATE"
STATE=$(cd "$STATE" && pwd)

if [ "$(id -u)" -ne 0 ]; then
  if ! sudo -n true 2>/dev/null; then
    echo "start-servers.sh: needs root, and 'sudo -n' is not allowed here." >&2
    echo "Run 'sudo -v' first (run-tests.sh does), or run the tests as root." >&2
    exit 1
  fi
  # "env" sets the variables as root, whatever sudo's policy on passing them is
  exec sudo -n env FTP_USER="${FTP_USER:-ftptest}" FTP_PASS="${FTP_PASS:-ftptest-pass}" \
    TARNWICK_PKG_DIR="${TARNWICK_PKG_DIR:-}" TARNWICK_OWNER="$(id -u):$(id -g)" \
    "$HERE/start-servers.sh" "$STATE"
fi

FTP_USER=${FTP_USER:-ftptest}
FTP_PASS=${FTP_PASS:-ftptest-pass}
PKG=${TARNWICK_PKG_DIR:-}
[ -n "$PKG" ] || PKG=$STATE/pkgs
PY=/usr/bin/python3        # the Debian interpreter: pyftpdlib lives in its dist-packages
PASV_SPAN=40
# Every server of the run, in the order of SERVERS in servers.env; each has its own trees.
SERVER_NAMES=(vsftpd pyftpdlib pure-ftpd proftpd twisted aioftp ftp-srv npm-ftpd inetutils)

log() { printf 'start-servers: %s\n' "$*" >&2; }
die() { log "$*"; exit 1; }

# A run left behind (a crash, an interrupted ctest) is stopped before a new one starts.
if [ -s "$STATE/pids" ]; then
  log "stopping servers of an earlier run"
  "$HERE/stop-servers.sh" "$STATE" || true
fi
rm -f "$STATE/servers.env" "$STATE/pids"
: > "$STATE/pids"

ROOT=$(mktemp -d /tmp/tarnwick-ftp.XXXXXX)
chmod 755 "$ROOT"          # unprivileged server processes must traverse it
echo "$ROOT" > "$STATE/run-root"

started_ok=0
on_exit() {
  local rc=$?
  if [ "$started_ok" -ne 1 ]; then
    log "start failed; stopping what was started"
    "$HERE/stop-servers.sh" "$STATE" >&2 || true
  fi
  if [ -n "${TARNWICK_OWNER:-}" ]; then
    chown -R "$TARNWICK_OWNER" "$STATE" 2>/dev/null || true
  fi
  exit "$rc"
}
trap on_exit EXIT

# --- certificates, user, trees --------------------------------------------------------
make_cert() {  # DIR: a self-signed certificate for 127.0.0.1 and localhost
  mkdir -p "$1"
  openssl req -x509 -newkey rsa:2048 -nodes -days 7 -subj "/CN=localhost" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout "$1/key.pem" -out "$1/cert.pem" 2>/dev/null || die "openssl could not make a certificate"
  cat "$1/cert.pem" "$1/key.pem" > "$1/combined.pem"
  # pyftpdlib runs as the test user and reads the key itself
  chown "root:$FTP_USER" "$1/key.pem" "$1/combined.pem"
  chmod 640 "$1/key.pem" "$1/combined.pem"
  chmod 644 "$1/cert.pem"
}

setup_users() {
  # Several checkouts may start servers at once: one at a time edits the user database.
  exec 9>/tmp/tarnwick-ftp-users.lock
  flock -w 30 9 || die "could not lock the user database"
  if ! getent passwd ftp >/dev/null; then   # anonymous logins of vsftpd and pure-ftpd
    useradd --system -d /srv/ftp -s /usr/sbin/nologin ftp
  fi
  mkdir -p "$(getent passwd ftp | cut -d: -f6)"
  # vsftpd logs in through PAM, so the user is a real one; its password is known to the
  # tests, so it gets no login shell, and vsftpd uses a PAM service of its own that
  # checks the password and the account but not the shell. Its home "/" always exists;
  # each server points it at its own folder.
  if ! id "$FTP_USER" >/dev/null 2>&1; then
    useradd -M -d / -s /usr/sbin/nologin "$FTP_USER" || id "$FTP_USER" >/dev/null
  fi
  if [ "$(getent passwd "$FTP_USER" | cut -d: -f7)" != /usr/sbin/nologin ]; then
    usermod -s /usr/sbin/nologin "$FTP_USER"
  fi
  printf '%s:%s\n' "$FTP_USER" "$FTP_PASS" | chpasswd
  local pam='# Written by the Tarnwick test servers (tests/servers/start-servers.sh).
auth     required pam_unix.so
account  required pam_unix.so
session  required pam_unix.so'
  if [ "$(cat /etc/pam.d/tarnwick-vsftpd 2>/dev/null)" != "$pam" ]; then
    printf '%s\n' "$pam" > /etc/pam.d/tarnwick-vsftpd
  fi
  flock -u 9
  exec 9>&-
}

make_trees() {
  "$PY" "$HERE/mktree.py" "$ROOT/tree"
  chown -R root:root "$ROOT/tree"
  local s
  for s in "${SERVER_NAMES[@]}"; do
    mkdir -p "$ROOT/$s/home/$FTP_USER" "$ROOT/$s/log" "$ROOT/$s/run" "$ROOT/$s/etc"
    printf 'a file of the user\n' > "$ROOT/$s/home/$FTP_USER/existing.txt"
    chown -R "$FTP_USER:" "$ROOT/$s/home/$FTP_USER"
    chmod 755 "$ROOT/$s" "$ROOT/$s/home" "$ROOT/$s/home/$FTP_USER"
    cp -a "$ROOT/tree" "$ROOT/$s/anon" &
  done
  wait
  for s in "${SERVER_NAMES[@]}"; do
    [ -f "$ROOT/$s/anon/many/f09999.txt" ] || die "copying the fixture tree for $s failed"
  done
}

# --- starting and waiting ---------------------------------------------------------------
record() {  # NAME PID: remember the PID with its start time, so a reused PID is never hit
  local st
  st=$(awk '{print $22}' "/proc/$2/stat" 2>/dev/null || echo 0)
  echo "$1 $2 $st" >> "$STATE/pids"
}

alive() { [ -e "/proc/$1" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }

wait_port() {  # NAME PID HOST PORT LOG: up to 10 s; fails at once when the server died
  for _ in $(seq 1 100); do
    if ! alive "$2"; then
      log "$1 exited during start-up; its log ($5):"
      cat "$5" >&2 2>/dev/null || true
      return 1
    fi
    if (exec 3<>"/dev/tcp/$3/$4") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  log "$1 did not open $3 port $4 within 10 s; its log ($5):"
  cat "$5" >&2 2>/dev/null || true
  return 1
}

# vsftpd: NAME DIR LISTEN(4|6) ADDR PORT PASV_LO PASV_HI TLSREQ(0|1, 2 implicit TLS) [PASV(YES|NO) [TZ]]
# With TZ (a POSIX zone), its times are in that zone.
start_vsftpd() {
  local name=$1 d=$2 fam=$3 addr=$4 port=$5 lo=$6 hi=$7 req=$8 pasv=${9:-YES} tz=${10:-}
  local conf=$d/$name.conf logf=$d/log/$name.stdout.log
  mkdir -p "$d/empty"
  local listen="listen=YES
listen_ipv6=NO
listen_address=$addr
pasv_address=127.0.0.1"
  if [ "$fam" = 6 ]; then
    listen="listen=NO
listen_ipv6=YES
listen_address6=$addr"
  fi
  local force=NO implicit=NO
  [ "$req" != 0 ] && force=YES
  [ "$req" = 2 ] && implicit=YES
  cat > "$conf" <<CONF
$listen
listen_port=$port
background=NO
seccomp_sandbox=NO
secure_chroot_dir=$d/empty
anonymous_enable=YES
anon_root=$d/anon
no_anon_password=YES
anon_upload_enable=NO
anon_mkdir_write_enable=NO
anon_other_write_enable=NO
local_enable=YES
local_root=$d/home/\$USER
user_sub_token=\$USER
write_enable=YES
local_umask=022
chroot_local_user=YES
allow_writeable_chroot=YES
pam_service_name=tarnwick-vsftpd
force_dot_files=YES
pasv_enable=$pasv
pasv_min_port=$lo
pasv_max_port=$hi
port_enable=YES
connect_from_port_20=NO
utf8_filesystem=YES
dirmessage_enable=NO
max_clients=200
max_per_ip=200
xferlog_enable=YES
xferlog_std_format=NO
log_ftp_protocol=YES
vsftpd_log_file=$d/log/$name.log
ssl_enable=YES
implicit_ssl=$implicit
rsa_cert_file=$ROOT/certs/cert.pem
rsa_private_key_file=$ROOT/certs/key.pem
allow_anon_ssl=YES
force_local_logins_ssl=$force
force_local_data_ssl=$force
force_anon_logins_ssl=$force
force_anon_data_ssl=$force
ssl_tlsv1=YES
ssl_sslv2=NO
ssl_sslv3=NO
require_ssl_reuse=YES
ssl_ciphers=HIGH
CONF
  [ -n "$tz" ] && echo "use_localtime=YES" >> "$conf"
  # vsftpd reports start-up errors ("500 OOPS") on fd 0
  if [ -n "$tz" ]; then
    TZ=$tz setsid vsftpd "$conf" 0>>"$logf" 1>&0 2>&0 &
  else
    setsid vsftpd "$conf" 0>>"$logf" 1>&0 2>&0 &
  fi
  local pid=$!
  record "$name" "$pid"
  WAIT+=("$name $pid $addr $port $logf")
}

# A server run as the test user, so that uploads belong to it as on the other servers,
# from a script copied into the run root, which that user can read (a checkout may lie in
# a private home). The password arrives on its stdin, not on the command line, where ps
# shows it.  as_user NAME PORT LOG PROGRAM ARGS...
as_user() {
  local name=$1 port=$2 logf=$3
  shift 3
  # From "/": the caller's folder (the build tree, 0700 under umask 077) may be closed to
  # the test user, and pyftpdlib changes back into the folder it started in.
  printf '%s\n' "$FTP_PASS" | setsid setpriv --reuid="$FTP_USER" --regid="$FTP_USER" --init-groups \
    env -C / "$@" >>"$logf" 2>&1 &
  local pid=$!
  record "$name" "$pid"
  WAIT+=("$name $pid 127.0.0.1 $port $logf")
}

# pyftpdlib: NAME DIR PORT PASV_LO PASV_HI CERTDIR
start_pyftpdlib() {
  install -m 644 "$HERE/pyftpd-server.py" "$ROOT/pyftpd-server.py"
  as_user "$1" "$3" "$2/log/$1.log" "$PY" "$ROOT/pyftpd-server.py" 127.0.0.1 "$3" "$4" "$5" "$2/anon" \
    "$FTP_USER" "$2/home/$FTP_USER" "$6/cert.pem" "$6/key.pem"
}

# pure-ftpd: NAME DIR PORT PASV_LO PASV_HI TLSLEVEL(1 offered, 3 required on control and data)
start_pureftpd() {
  local name=$1 d=$2 port=$3 lo=$4 hi=$5 tls=$6 x=$PKG/pure-ftpd logf=$2/log/$1.stdout.log
  local ftphome; ftphome=$(getent passwd ftp | cut -d: -f6)
  # Its anonymous root is always the home of the system user ftp: bind-mount ours over
  # it in a private mount namespace (exec keeps the PID). -L: its default caps a listing
  # at 10,000 entries, "." and ".." included, and many/ holds 10,000 files.
  setsid unshare --mount --propagation private -- sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh \
    "$d/anon" "$ftphome" \
    "$x/usr/sbin/pure-ftpd" -S "127.0.0.1,$port" -4 -H -A -i -D -u 1 -c 200 -C 200 -L 20000:8 -p "$lo:$hi" -P 127.0.0.1 \
    -l "puredb:$d/etc/pureftpd.pdb" -Y "$tls" -2 "$ROOT/certs/combined.pem" \
    -O "clf:$d/log/$name.transfer.log" -g "$d/run/$name.pid" </dev/null >>"$logf" 2>&1 &
  local pid=$!
  record "$name" "$pid"
  WAIT+=("$name $pid 127.0.0.1 $port $logf")
}

pureftpd_users() {
  local d=$1 x=$PKG/pure-ftpd hash
  rm -f "$d/etc/pureftpd.passwd" "$d/etc/pureftpd.pdb"
  # pure-pw would hash with a deliberately slow argon2id (seconds per login, and tests log
  # in often); a SHA-512 crypt hash, which pure-ftpd checks with crypt(), is quick.
  hash=$(printf '%s' "$FTP_PASS" | openssl passwd -6 -stdin) || die "openssl passwd failed"
  printf '%s:%s:%s:%s::%s/./::::::::::::\n' "$FTP_USER" "$hash" "$(id -u "$FTP_USER")" "$(id -g "$FTP_USER")" \
    "$d/home/$FTP_USER" > "$d/etc/pureftpd.passwd"
  chmod 600 "$d/etc/pureftpd.passwd"
  "$x/usr/bin/pure-pw" mkdb "$d/etc/pureftpd.pdb" -f "$d/etc/pureftpd.passwd" >/dev/null \
    || die "pure-pw could not make the user database"
}

proftpd_users() {
  local d=$1
  echo "$FTP_USER:$(printf '%s' "$FTP_PASS" | openssl passwd -6 -stdin):$(id -u "$FTP_USER"):$(id -g "$FTP_USER")::$d/home/$FTP_USER:/bin/false" > "$d/etc/ftpd.passwd"
  echo "ftp:*:65534:65534::$d/anon:/bin/false" >> "$d/etc/ftpd.passwd"
  printf '%s:x:%s:\nnogroup:x:65534:\n' "$FTP_USER" "$(id -g "$FTP_USER")" > "$d/etc/ftpd.group"
  chmod 600 "$d/etc/ftpd.passwd" "$d/etc/ftpd.group"
}

# proftpd: NAME DIR PORT PASV_LO PASV_HI TLSREQ(0|1)
start_proftpd() {
  local name=$1 d=$2 port=$3 lo=$4 hi=$5 req=$6 x=$PKG/proftpd logf=$2/log/$1.stdout.log
  local required=off; [ "$req" = 1 ] && required=on
  cat > "$d/$name.conf" <<CONF
ServerType              standalone
ServerName              "Tarnwick test proftpd"
ServerIdent             on "FTP server ready."
DefaultAddress          127.0.0.1
SocketBindTight         on
Port                    $port
UseIPv6                 off
PassivePorts            $lo $hi
MaxInstances            200
User                    nobody
Group                   nogroup
Umask                   022
AllowOverwrite          on
AllowStoreRestart       on
UseReverseDNS           off
WtmpLog                 off
UseFtpUsers             off
RequireValidShell       off
DefaultRoot             ~
TimesGMT                on
ListOptions             "-A"
PidFile                 $d/run/$name.pid
ScoreboardFile          $d/run/$name.scoreboard
DelayEngine             off
TransferLog             $d/log/$name.xfer.log
AuthOrder               mod_auth_file.c
AuthUserFile            $d/etc/ftpd.passwd
AuthGroupFile           $d/etc/ftpd.group
AuthPAM                 off
ModulePath              $x/usr/lib/proftpd
LoadModule              mod_tls.c
# HASH and XSHA256/XSHA1/XMD5, uncached: a file rewritten in place gets its new digest.
LoadModule              mod_digest.c
DigestEngine            on
DigestCache             off
<IfModule mod_tls.c>
  TLSEngine               on
  TLSLog                  $d/log/$name.tls.log
  TLSProtocol             TLSv1.2 TLSv1.3
  TLSRSACertificateFile   $ROOT/certs/cert.pem
  TLSRSACertificateKeyFile $ROOT/certs/key.pem
  TLSVerifyClient         off
  TLSRequired             $required
  TLSRenegotiate          none
</IfModule>
<Anonymous $d/anon>
  User                  ftp
  Group                 nogroup
  UserAlias             anonymous ftp
  RequireValidShell     off
  MaxClients            200
  <Limit WRITE>
    DenyAll
  </Limit>
</Anonymous>
CONF
  "$x/usr/sbin/proftpd" -t -c "$d/$name.conf" >>"$logf" 2>&1 || { cat "$logf" >&2; die "$name: bad configuration"; }
  setsid "$x/usr/sbin/proftpd" -n -c "$d/$name.conf" </dev/null >>"$logf" 2>&1 &
  local pid=$!
  record "$name" "$pid"
  WAIT+=("$name $pid 127.0.0.1 $port $logf")
}

# twisted and aioftp: NAME DIR PORT PASV_LO PASV_HI
start_twisted() {
  install -m 644 "$HERE/twisted-server.py" "$ROOT/twisted-server.py"
  as_user "$1" "$3" "$2/log/$1.log" "$PY" "$ROOT/twisted-server.py" 127.0.0.1 "$3" "$4" "$5" "$2/anon" "$FTP_USER" "$2/home"
}
start_aioftp() {
  install -m 644 "$HERE/aioftp-server.py" "$ROOT/aioftp-server.py"
  as_user "$1" "$3" "$2/log/$1.log" "$PY" "$ROOT/aioftp-server.py" 127.0.0.1 "$3" "$4" "$5" "$2/anon" "$FTP_USER" "$2/home/$FTP_USER"
}

# ftp-srv and npm ftpd: NAME DIR PORT PASV_LO PASV_HI SCRIPT [TLS arguments]; the modules
# are copied beside the scripts into the run root, for the same reason as the scripts.
start_node() {
  local name=$1 d=$2 port=$3 lo=$4 hi=$5 script=$6
  shift 6
  if [ ! -d "$ROOT/npm/node_modules" ]; then
    mkdir -p "$ROOT/npm"
    cp -a "$PKG/npm/node_modules" "$ROOT/npm/"
    chmod -R a+rX "$ROOT/npm"
  fi
  install -m 644 "$HERE/$script" "$ROOT/npm/$script"
  as_user "$name" "$port" "$d/log/$name.log" "$(command -v node)" "$ROOT/npm/$script" 127.0.0.1 "$port" "$lo" "$hi" "$d/anon" "$FTP_USER" "$d/home/$FTP_USER" "$@"
}

# inetutils ftpd: NAME DIR PORT. It runs as root (it changes to the user at login) and finds
# the user's home and the anonymous root in /etc/passwd: in a private mount namespace a
# passwd file of its own stands there, with the test user's home and "ftp" at our trees.
# Passwords are checked against the system's shadow file ("-a default": no PAM service).
start_inetutils() {
  local name=$1 d=$2 port=$3 logf=$2/log/$1.log
  grep -v -e "^$FTP_USER:" -e '^ftp:' /etc/passwd > "$d/etc/passwd"
  echo "$FTP_USER:x:$(id -u "$FTP_USER"):$(id -g "$FTP_USER")::$d/home/$FTP_USER:/bin/sh" >> "$d/etc/passwd"
  echo "ftp:x:$(id -u ftp):$(id -g ftp)::$d/anon:/usr/sbin/nologin" >> "$d/etc/passwd"
  chmod 644 "$d/etc/passwd"
  install -m 644 "$HERE/inetd.py" "$ROOT/inetd.py"
  setsid unshare --mount --propagation private -- sh -c 'mount --bind "$1" /etc/passwd && shift && exec "$@"' sh \
    "$d/etc/passwd" "$PY" "$ROOT/inetd.py" 127.0.0.1 "$port" "$PKG/inetutils/usr/sbin/ftpd" -a default -u 022 \
    </dev/null >>"$logf" 2>&1 &
  local pid=$!
  record "$name" "$pid"
  WAIT+=("$name $pid 127.0.0.1 $port $logf")
}

# --- the run ------------------------------------------------------------------------------
t0=$SECONDS
TARNWICK_PKG_DIR=$PKG "$HERE/fetch-servers.sh" || die "the servers' packages are not all there"
setup_users
make_cert "$ROOT/certs"
make_cert "$ROOT/othercert"
make_trees
pureftpd_users "$ROOT/pure-ftpd"
proftpd_users "$ROOT/proftpd"

# One block of ports: 17 control ports, then 17 passive ranges.
NINST=17
BASE=$("$PY" "$HERE/freeports.py" $((NINST + NINST * PASV_SPAN))) || die "no free ports"
ctl() { echo $((BASE + $1)); }
plo() { echo $((BASE + NINST + $1 * PASV_SPAN)); }
phi() { echo $((BASE + NINST + $1 * PASV_SPAN + PASV_SPAN - 1)); }

WAIT=()
start_vsftpd    vsftpd           "$ROOT/vsftpd"   4 127.0.0.1 "$(ctl 0)" "$(plo 0)" "$(phi 0)" 0
# Hosts without IPv6 (some containers) get no ::1 instance, and no VSFTPD6_PORT.
have_ipv6=0
"$PY" -c 'import socket; socket.socket(socket.AF_INET6).bind(("::1", 0))' 2>/dev/null && have_ipv6=1
if [ "$have_ipv6" -eq 1 ]; then
  start_vsftpd  vsftpd6          "$ROOT/vsftpd"   6 ::1       "$(ctl 1)" "$(plo 1)" "$(phi 1)" 0
else
  log "no IPv6 loopback (::1) here: the IPv6 instance is left out"
fi
start_vsftpd    vsftpd-tlsreq    "$ROOT/vsftpd"   4 127.0.0.1 "$(ctl 2)" "$(plo 2)" "$(phi 2)" 1
start_pyftpdlib pyftpdlib        "$ROOT/pyftpdlib" "$(ctl 3)" "$(plo 3)" "$(phi 3)" "$ROOT/certs"
start_pyftpdlib pyftpdlib-othercert "$ROOT/pyftpdlib" "$(ctl 4)" "$(plo 4)" "$(phi 4)" "$ROOT/othercert"
start_pureftpd  pure-ftpd        "$ROOT/pure-ftpd" "$(ctl 5)" "$(plo 5)" "$(phi 5)" 1
start_pureftpd  pure-ftpd-tlsreq "$ROOT/pure-ftpd" "$(ctl 6)" "$(plo 6)" "$(phi 6)" 3
start_proftpd   proftpd          "$ROOT/proftpd"  "$(ctl 7)" "$(plo 7)" "$(phi 7)" 0
start_proftpd   proftpd-tlsreq   "$ROOT/proftpd"  "$(ctl 8)" "$(plo 8)" "$(phi 8)" 1
start_vsftpd    vsftpd-implicit  "$ROOT/vsftpd"   4 127.0.0.1 "$(ctl 9)" "$(plo 9)" "$(phi 9)" 2
start_twisted   twisted          "$ROOT/twisted"  "$(ctl 10)" "$(plo 10)" "$(phi 10)"
start_aioftp    aioftp           "$ROOT/aioftp"   "$(ctl 11)" "$(plo 11)" "$(phi 11)"
start_node      ftp-srv          "$ROOT/ftp-srv"  "$(ctl 12)" "$(plo 12)" "$(phi 12)" ftp-srv-server.js
start_node      npm-ftpd         "$ROOT/npm-ftpd" "$(ctl 13)" "$(plo 13)" "$(phi 13)" npm-ftpd-server.js
start_inetutils inetutils        "$ROOT/inetutils" "$(ctl 14)"
# Active mode only: EPSV and PASV refused, as behind a firewall that admits no passive port.
start_vsftpd    vsftpd-active    "$ROOT/vsftpd"   4 127.0.0.1 "$(ctl 15)" "$(plo 15)" "$(phi 15)" 0 NO
start_vsftpd    vsftpd-localtime "$ROOT/vsftpd"   4 127.0.0.1 "$(ctl 16)" "$(plo 16)" "$(phi 16)" 0 YES "IST-5:30"

failed=0
for w in "${WAIT[@]}"; do
  # shellcheck disable=SC2086
  set -- $w
  wait_port "$1" "$2" "$3" "$4" "$5" || failed=1
done
[ "$failed" -eq 0 ] || die "a server did not start (see its log above)"

env_tmp=$STATE/servers.env.tmp
{
  echo "SERVERS=$(IFS=,; echo "${SERVER_NAMES[*]}")"
  # name:instance:MLSD:TLS
  for s in vsftpd:0:0:1 pyftpdlib:3:1:1 pure-ftpd:5:1:1 proftpd:7:1:1 twisted:10:0:0 aioftp:11:1:0 \
           ftp-srv:12:0:0 npm-ftpd:13:0:0 inetutils:14:0:0; do
    IFS=: read -r name idx mlsd tls <<<"$s"
    key=$(echo "$name" | tr -d '-' | tr '[:lower:]' '[:upper:]')
    echo "${key}_HOST=127.0.0.1"
    echo "${key}_PORT=$(ctl "$idx")"
    echo "${key}_ANON_ROOT=$ROOT/$name/anon"
    echo "${key}_USER_HOME=$ROOT/$name/home/$FTP_USER"
    echo "${key}_MLSD=$mlsd"
    echo "${key}_TLS=$tls"
    if [ "$name" != inetutils ]; then
      echo "${key}_PASV_MIN=$(plo "$idx")"
      echo "${key}_PASV_MAX=$(phi "$idx")"
    fi
  done
  if [ "$have_ipv6" -eq 1 ]; then
    echo "VSFTPD6_HOST=::1"
    echo "VSFTPD6_PORT=$(ctl 1)"
  fi
  echo "VSFTPD_TLSREQ_PORT=$(ctl 2)"
  echo "PYFTPDLIB_OTHERCERT_PORT=$(ctl 4)"
  echo "PUREFTPD_TLSREQ_PORT=$(ctl 6)"
  echo "PROFTPD_TLSREQ_PORT=$(ctl 8)"
  echo "VSFTPD_IMPLICIT_PORT=$(ctl 9)"
  echo "VSFTPD_ACTIVE_PORT=$(ctl 15)"
  echo "VSFTPD_LOCALTIME_PORT=$(ctl 16)"
  echo "FTP_USER=$FTP_USER"
  echo "FTP_PASS=$FTP_PASS"
  echo "FTP_CA=$ROOT/certs/cert.pem"
  echo "FTP_OTHER_CERT=$ROOT/othercert/cert.pem"
  echo "FTP_RUN_ROOT=$ROOT"
} > "$env_tmp"
mv "$env_tmp" "$STATE/servers.env"
started_ok=1
log "$(wc -l < "$STATE/pids") servers up on ports $BASE.. in $((SECONDS - t0)) s; see $STATE/servers.env"
