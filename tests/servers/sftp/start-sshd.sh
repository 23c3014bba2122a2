#!/bin/bash
# Starts OpenSSH's sshd on a free loopback port with a configuration of its own, for the
# SFTP tests, and describes it in STATE_DIR/sftp.env (read through TestServers.h).
#
#   start-sshd.sh STATE_DIR        (stop it with stop-sshd.sh STATE_DIR)
#
# The server: a host key made at start, "Subsystem sftp internal-sftp" forced for every
# login, password and key logins for one test user whose home is a temporary tree. The
# machine's own sshd (if any), its /etc/ssh and anyone's ~/.ssh are never touched: sshd
# is unpacked from its package into TARNWICK_PKG_DIR and started with -f.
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

# sshd from its package, unpacked (its maintainer scripts would start a system service).
SSHD=$PKG/openssh-server/usr/sbin/sshd
if [ ! -x "$SSHD" ]; then
  mkdir -p "$PKG/debs" "$PKG/openssh-server"
  (cd "$PKG/debs" && apt-get download -q openssh-server >/dev/null 2>&1) ||
    die "apt-get download openssh-server failed"
  dpkg-deb -x "$PKG/debs/"openssh-server_*.deb "$PKG/openssh-server"
fi
[ -x "$SSHD" ] || die "no sshd in $PKG/openssh-server"
if ldd "$SSHD" | grep -q 'not found'; then die "sshd misses libraries: $(ldd "$SSHD" | grep 'not found')"; fi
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
mkdir -p "$HOME_DIR/pub/sub" "$HOME_DIR/upload" "$HOME_DIR/pub/dir with space"
printf 'hello sftp\n' > "$HOME_DIR/pub/hello.txt"
head -c 1048576 /dev/urandom > "$HOME_DIR/pub/one-mib.bin"
printf 'inner\n' > "$HOME_DIR/pub/sub/inner.txt"
printf 'spaced\n' > "$HOME_DIR/pub/dir with space/file name.txt"
printf 'utf8\n' > "$HOME_DIR/pub/$(printf 'gr\xc3\xbc\xc3\x9fe.txt')"
ln -s sub "$HOME_DIR/pub/link-to-sub"
ln -s hello.txt "$HOME_DIR/pub/link-to-hello"
chown -R "$SFTP_USER" "$HOME_DIR"

ssh-keygen -q -t ed25519 -N '' -C sftp-test-host -f "$ROOT/host_ed25519"
ssh-keygen -q -t ed25519 -N '' -C sftp-test-other -f "$ROOT/other_host_ed25519"
ssh-keygen -q -t ed25519 -N '' -C sftp-test-client -f "$ROOT/client/id_ed25519"
PASSPHRASE=sftp-test-passphrase
ssh-keygen -q -t ecdsa -N "$PASSPHRASE" -C sftp-test-client-pass -f "$ROOT/client/id_ecdsa_pass"
cat "$ROOT/client/id_ed25519.pub" "$ROOT/client/id_ecdsa_pass.pub" > "$ROOT/authorized_keys"
chmod 644 "$ROOT/authorized_keys"
chown -R "$OWNER" "$ROOT/client"

PORT=$(/usr/bin/python3 "$HERE/../freeports.py" 1)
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

"$SSHD" -t -f "$ROOT/sshd_config" || die "sshd refuses its configuration"
"$SSHD" -D -e -f "$ROOT/sshd_config" >"$ROOT/logs/sshd.log" 2>&1 &
PID=$!
echo "sshd $PID $(awk '{print $22}' /proc/$PID/stat)" > "$STATE/sftp-pids"

up=0
for _ in $(seq 1 100); do
  if ! kill -0 "$PID" 2>/dev/null; then break; fi
  if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then up=1; break; fi
  sleep 0.1
done
[ "$up" -eq 1 ] || { cat "$ROOT/logs/sshd.log" >&2; die "sshd did not start on port $PORT"; }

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
ENV
chown "$OWNER" "$STATE" "$STATE/sftp.env" "$STATE/sftp-pids" "$STATE/sftp-run-root" 2>/dev/null || true
log "sshd on 127.0.0.1:$PORT (PID $PID)"
