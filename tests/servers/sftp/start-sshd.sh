#!/bin/bash
# Starts the SFTP servers of the tests on free loopback ports, each with a configuration
# of its own, and describes them in STATE_DIR/sftp.env (read through tests/sftp/SftpServer.h).
#
#   start-sshd.sh STATE_DIR        (stop them with stop-sshd.sh STATE_DIR)
#
# The servers:
#   - OpenSSH's sshd: a host key made at start, "Subsystem sftp internal-sftp" forced for
#     every login, password and key logins for one test user whose home is a temporary tree;
#   - a second sshd on the same tree that takes keyboard-interactive logins only (through
#     PAM: the server's own prompts, as a server with one-time codes would send them);
#   - ProFTPD's mod_sftp, another SFTP implementation, on a tree of its own with the same
#     files, password and key logins, chrooted to the tree.
# The machine's own sshd (if any), its /etc/ssh and anyone's ~/.ssh are never touched:
# sshd and proftpd are unpacked from their packages into TARNWICK_PKG_DIR and started
# with their configuration file named.
#
# The client side the tests use lives in the same temporary folder: an unencrypted key
# and a passphrase-protected one (both authorized), the host key's public half, a second
# host key that the server never presents (a "changed" key), and an ssh_config that
# points ssh at a known_hosts file of the test's own and at no agent.
#
# sftp.env, one KEY=VALUE a line:
#   SFTP_HOST=127.0.0.1 SFTP_PORT SFTP_USER SFTP_PASS SFTP_HOME (the login directory,
#   the tree's root) SFTP_HOST_KEY (public, "type base64") SFTP_OTHER_HOST_KEY SFTP_KEY
#   SFTP_KEY_PASSPHRASE SFTP_PASS_KEY (encrypted with that passphrase) SFTP_RUN_ROOT
#   SFTP_KBD_PORT (the keyboard-interactive sshd, same host key and tree)
#   SFTP2_PORT SFTP2_HOME SFTP2_HOST_KEY (mod_sftp; its login directory is "/", the tree)
#
# Needs root (sshd's privilege separation, the test user's password login); as another
# user it re-runs itself through "sudo -n".
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
STATE=${1:?usage: start-sshd.sh STATE_DIR}
mkdir -p "$STATE"
STATE=$(cd "$STATE" && pwd)

if [ "$(id -u)" -ne 0 ]; then
  if ! sudo -n true 2>/dev/null; then
    echo "start-sshd.sh: needs root, and 'sudo -n' is not allowed here." >&2
    exit 1
  fi
  exec sudo -n env SFTP_USER="${SFTP_USER:-}" SFTP_PASS="${SFTP_PASS:-}" \
    TARNWICK_PKG_DIR="${TARNWICK_PKG_DIR:-}" TARNWICK_OWNER="$(id -u):$(id -g)" \
    "$HERE/start-sshd.sh" "$STATE"
fi

SFTP_USER=${SFTP_USER:-sftptest}
SFTP_PASS=${SFTP_PASS:-sftptest-pass}
PKG=${TARNWICK_PKG_DIR:-}
[ -n "$PKG" ] || PKG=$STATE/pkgs
OWNER=${TARNWICK_OWNER:-$(id -u):$(id -g)}

log() { printf 'start-sshd: %s\n' "$*" >&2; }
die() { log "$*"; exit 1; }

if [ -s "$STATE/sftp-pids" ]; then
  log "stopping the sshd of an earlier run"
  "$HERE/stop-sshd.sh" "$STATE" || true
fi
rm -f "$STATE/sftp.env" "$STATE/sftp-pids"

# unpack FOLDER PACKAGE...: the packages, downloaded once, unpacked into PKG/FOLDER (their
# maintainer scripts would start system services).
unpack() {
  local folder=$1 p; shift
  mkdir -p "$PKG/debs" "$PKG/$folder"
  if id _apt >/dev/null 2>&1; then chown _apt "$PKG/debs" 2>/dev/null || true; fi
  for p in "$@"; do
    if ! ls "$PKG/debs/${p}_"*.deb >/dev/null 2>&1; then
      (cd "$PKG/debs" && apt-get download -q "$p" >/dev/null 2>&1) ||
        { apt-get update -q >/dev/null 2>&1 || true; (cd "$PKG/debs" && apt-get download -q "$p" >/dev/null 2>&1); } ||
        die "apt-get download $p failed"
    fi
    dpkg-deb -x "$(ls "$PKG/debs/${p}_"*.deb | head -1)" "$PKG/$folder"
  done
}
needs_libraries() {
  if ldd "$1" | grep -q 'not found'; then die "$1 misses libraries (scripts/deps.sh installs them): $(ldd "$1" | grep 'not found')"; fi
}

SSHD=$PKG/openssh-server/usr/sbin/sshd
[ -x "$SSHD" ] || unpack openssh-server openssh-server
[ -x "$SSHD" ] || die "no sshd in $PKG/openssh-server"
needs_libraries "$SSHD"
PROFTPD=$PKG/proftpd/usr/sbin/proftpd
MOD_SFTP=$PKG/proftpd/usr/lib/proftpd/mod_sftp.so
[ -x "$PROFTPD" ] && [ -f "$MOD_SFTP" ] || unpack proftpd proftpd-core proftpd-mod-crypto
[ -f "$MOD_SFTP" ] || die "no mod_sftp in $PKG/proftpd"
needs_libraries "$PROFTPD"
needs_libraries "$MOD_SFTP"
command -v ssh-keygen >/dev/null || die "ssh-keygen missing (package openssh-client)"

# What any sshd started as root needs: its privilege-separation user and empty folder.
id sshd >/dev/null 2>&1 || useradd --system -M -d /run/sshd -s /usr/sbin/nologin sshd
mkdir -p /run/sshd && chmod 755 /run/sshd

ROOT=$(mktemp -d /tmp/tarnwick-sftp.XXXXXX)
chmod 755 "$ROOT"
echo "$ROOT" > "$STATE/sftp-run-root"
HOME_DIR=$ROOT/home
mkdir -p "$HOME_DIR" "$ROOT/client" "$ROOT/logs"

# The user's home in the passwd file stays "/": each run's sshd starts its SFTP sessions
# in its own tree (internal-sftp -d), so two runs at once do not disturb each other.
id "$SFTP_USER" >/dev/null 2>&1 || useradd -M -d / -s /usr/sbin/nologin "$SFTP_USER"
printf '%s:%s\n' "$SFTP_USER" "$SFTP_PASS" | chpasswd

# The tree every test starts from: what the listing and download cases expect.
make_tree() {
  local t=$1
  mkdir -p "$t/pub/sub" "$t/upload" "$t/pub/dir with space"
  printf 'hello sftp\n' > "$t/pub/hello.txt"
  head -c 1048576 /dev/urandom > "$t/pub/one-mib.bin"
  printf 'inner\n' > "$t/pub/sub/inner.txt"
  printf 'spaced\n' > "$t/pub/dir with space/file name.txt"
  printf 'utf8\n' > "$t/pub/$(printf 'gr\xc3\xbc\xc3\x9fe.txt')"
  ln -s sub "$t/pub/link-to-sub"
  ln -s hello.txt "$t/pub/link-to-hello"
  chown -R "$SFTP_USER" "$t"
}
make_tree "$HOME_DIR"
HOME2=$ROOT/home2
make_tree "$HOME2"
chown "$SFTP_USER" "$HOME2"

ssh-keygen -q -t ed25519 -N '' -C sftp-test-host -f "$ROOT/host_ed25519"
ssh-keygen -q -t ed25519 -N '' -C sftp-test-other -f "$ROOT/other_host_ed25519"
ssh-keygen -q -t ed25519 -N '' -C sftp-test-client -f "$ROOT/client/id_ed25519"
PASSPHRASE=sftp-test-passphrase
ssh-keygen -q -t ecdsa -N "$PASSPHRASE" -C sftp-test-client-pass -f "$ROOT/client/id_ecdsa_pass"
cat "$ROOT/client/id_ed25519.pub" "$ROOT/client/id_ecdsa_pass.pub" > "$ROOT/authorized_keys"
chmod 644 "$ROOT/authorized_keys"
chown -R "$OWNER" "$ROOT/client"

PORT=$(/usr/bin/python3 "$HERE/../freeports.py" 3)
KBD_PORT=$((PORT + 1))
PORT2=$((PORT + 2))
cat > "$ROOT/sshd_config" <<CONF
Port $PORT
ListenAddress 127.0.0.1
HostKey $ROOT/host_ed25519
PidFile $ROOT/sshd.pid
UsePAM no
PermitRootLogin no
AllowUsers $SFTP_USER
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile $ROOT/authorized_keys
StrictModes no
MaxStartups 64
MaxSessions 64
MaxAuthTries 6
LoginGraceTime 30
Subsystem sftp internal-sftp
ForceCommand internal-sftp -d $HOME_DIR
X11Forwarding no
AllowTcpForwarding no
PrintMotd no
LogLevel VERBOSE
CONF

# The keyboard-interactive server: the same, but PAM asks (the machine's PAM stack for
# sshd, else its "other" service: the test user's password).
sed -e "s/^Port .*/Port $KBD_PORT/" -e "s|^PidFile .*|PidFile $ROOT/sshd-kbd.pid|" \
    -e 's/^UsePAM .*/UsePAM yes/' -e 's/^PasswordAuthentication .*/PasswordAuthentication no/' \
    -e 's/^KbdInteractiveAuthentication .*/KbdInteractiveAuthentication yes/' \
    -e 's/^PubkeyAuthentication .*/PubkeyAuthentication no/' "$ROOT/sshd_config" > "$ROOT/sshd_kbd_config"

# mod_sftp: its own users file (the test user's password, hashed), the client keys in
# the RFC 4716 form it reads, the same host key type.
mkdir -p "$ROOT/proftpd/etc" "$ROOT/proftpd/run"
echo "$SFTP_USER:$(printf '%s' "$SFTP_PASS" | openssl passwd -6 -stdin):$(id -u "$SFTP_USER"):$(id -g "$SFTP_USER")::$HOME2:/bin/false" \
  > "$ROOT/proftpd/etc/passwd"
printf '%s:x:%s:\n' "$SFTP_USER" "$(id -g "$SFTP_USER")" > "$ROOT/proftpd/etc/group"
chmod 600 "$ROOT/proftpd/etc/passwd" "$ROOT/proftpd/etc/group"
for k in "$ROOT/client/id_ed25519.pub" "$ROOT/client/id_ecdsa_pass.pub"; do ssh-keygen -e -f "$k"; done \
  > "$ROOT/proftpd/etc/authorized_keys"
ssh-keygen -q -t ed25519 -N '' -C sftp-test-host2 -f "$ROOT/host2_ed25519"
cat > "$ROOT/proftpd/proftpd.conf" <<CONF
ServerType              standalone
ServerName              "Tarnwick test mod_sftp"
DefaultAddress          127.0.0.1
SocketBindTight         on
Port                    $PORT2
UseIPv6                 off
MaxInstances            64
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
PidFile                 $ROOT/proftpd/run/proftpd.pid
ScoreboardFile          $ROOT/proftpd/run/proftpd.scoreboard
DelayEngine             off
AuthOrder               mod_auth_file.c
AuthUserFile            $ROOT/proftpd/etc/passwd
AuthGroupFile           $ROOT/proftpd/etc/group
AuthPAM                 off
ModulePath              $PKG/proftpd/usr/lib/proftpd
LoadModule              mod_sftp.c
SFTPEngine              on
SFTPLog                 $ROOT/logs/mod_sftp.log
SFTPHostKey             $ROOT/host2_ed25519
SFTPAuthorizedUserKeys  file:$ROOT/proftpd/etc/authorized_keys
SFTPAuthMethods         publickey password
CONF

# start NAME PORT COMMAND...: in the background, recorded for stop-sshd.sh, up when its
# port takes connections.
: > "$STATE/sftp-pids"
start() {
  local name=$1 port=$2 pid up=0; shift 2
  "$@" >"$ROOT/logs/$name.log" 2>&1 &
  pid=$!
  echo "$name $pid $(awk '{print $22}' /proc/$pid/stat)" >> "$STATE/sftp-pids"
  for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then up=1; break; fi
    sleep 0.1
  done
  [ "$up" -eq 1 ] || { cat "$ROOT/logs/$name.log" >&2; die "$name did not start on port $port"; }
}
"$SSHD" -t -f "$ROOT/sshd_config" || die "sshd refuses its configuration"
"$SSHD" -t -f "$ROOT/sshd_kbd_config" || die "sshd refuses the keyboard-interactive configuration"
"$PROFTPD" -t -c "$ROOT/proftpd/proftpd.conf" >"$ROOT/logs/proftpd-check.log" 2>&1 ||
  { cat "$ROOT/logs/proftpd-check.log" >&2; die "proftpd refuses its configuration"; }
start sshd "$PORT" "$SSHD" -D -e -f "$ROOT/sshd_config"
start sshd-kbd "$KBD_PORT" "$SSHD" -D -e -f "$ROOT/sshd_kbd_config"
start proftpd "$PORT2" setsid "$PROFTPD" -n -c "$ROOT/proftpd/proftpd.conf"

cat > "$STATE/sftp.env" <<ENV
SFTP_HOST=127.0.0.1
SFTP_PORT=$PORT
SFTP_USER=$SFTP_USER
SFTP_PASS=$SFTP_PASS
SFTP_HOME=$HOME_DIR
SFTP_HOST_KEY=$(cut -d' ' -f1,2 "$ROOT/host_ed25519.pub")
SFTP_OTHER_HOST_KEY=$(cut -d' ' -f1,2 "$ROOT/other_host_ed25519.pub")
SFTP_KEY=$ROOT/client/id_ed25519
SFTP_PASS_KEY=$ROOT/client/id_ecdsa_pass
SFTP_KEY_PASSPHRASE=$PASSPHRASE
SFTP_RUN_ROOT=$ROOT
SFTP_KBD_PORT=$KBD_PORT
SFTP2_PORT=$PORT2
SFTP2_HOME=$HOME2
SFTP2_HOST_KEY=$(cut -d' ' -f1,2 "$ROOT/host2_ed25519.pub")
ENV
chown "$OWNER" "$STATE" "$STATE/sftp.env" "$STATE/sftp-pids" "$STATE/sftp-run-root" 2>/dev/null || true
log "sshd on 127.0.0.1:$PORT, keyboard-interactive sshd on $KBD_PORT, mod_sftp on $PORT2"
