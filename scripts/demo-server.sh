#!/bin/bash
# A local demo FTP server for trying the client: pyftpdlib on 127.0.0.1 on a free port,
# a small sample tree read-only for anonymous users, a writable "incoming" folder, and
# AUTH TLS on a certificate made at start. Needs no root.
#
#   scripts/demo-server.sh start STATE_DIR   starts it; prints its address, writes STATE_DIR/demo.env
#   scripts/demo-server.sh stop STATE_DIR    stops it by its recorded PID, removes its files
#
# demo.env: DEMO_PORT, DEMO_PID, DEMO_ROOT (the served tree), DEMO_CERT (its certificate).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PY=/usr/bin/python3   # the Debian interpreter, where pyftpdlib is installed
cmd=${1:-}
STATE=${2:-}
if [ -z "$cmd" ] || [ -z "$STATE" ]; then echo "usage: demo-server.sh start|stop STATE_DIR" >&2; exit 2; fi
mkdir -p "$STATE"
STATE=$(cd "$STATE" && pwd)

alive() { [ -e "/proc/$1" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }

stop() {
  [ -s "$STATE/demo.env" ] || return 0
  local DEMO_PID="" DEMO_START="" DEMO_RUN=""
  # shellcheck disable=SC1091
  . "$STATE/demo.env"
  if [ -n "$DEMO_PID" ] && alive "$DEMO_PID" &&
     [ "$(awk '{print $22}' "/proc/$DEMO_PID/stat" 2>/dev/null)" = "$DEMO_START" ]; then
    kill -TERM "$DEMO_PID" 2>/dev/null || true
    for _ in $(seq 1 100); do alive "$DEMO_PID" || break; sleep 0.1; done
    alive "$DEMO_PID" && kill -KILL "$DEMO_PID" 2>/dev/null
  fi
  case "$DEMO_RUN" in /tmp/tarnwick-demo.*) rm -rf "$DEMO_RUN" ;; esac
  rm -f "$STATE/demo.env"
}

sample_tree() {  # DIR
  local d=$1
  mkdir -p "$d/pub/docs" "$d/pub/images" "$d/incoming" "$d/projects/tarnwick"
  cat > "$d/readme.txt" <<'TXT'
Welcome to the Tarnwick demo server.

Everything here is read-only, except the folder "incoming": upload files there,
make folders, rename and delete what you uploaded.
TXT
  printf 'A guide to the demo tree.\n' > "$d/pub/docs/guide.txt"
  printf 'Release notes: nothing to note yet.\n' > "$d/pub/docs/release notes.txt"
  head -c 1048576 /dev/urandom > "$d/pub/sample-1MiB.bin"
  head -c 10485760 /dev/urandom > "$d/pub/sample-10MiB.bin"
  printf 'P3\n2 2\n255\n255 0 0  0 255 0\n0 0 255  255 255 255\n' > "$d/pub/images/tiny.ppm"
  printf 'int main() { return 0; }\n' > "$d/projects/tarnwick/main.cpp"
  printf 'caf\xc3\xa9\n' > "$d/pub/caf$(printf '\xc3\xa9').txt"
  chmod -R a+rX "$d"
}

start() {
  stop
  local run port pid
  run=$(mktemp -d /tmp/tarnwick-demo.XXXXXX)
  chmod 755 "$run"
  sample_tree "$run/tree"
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=localhost" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout "$run/key.pem" -out "$run/cert.pem" 2>/dev/null
  chmod 600 "$run/key.pem"
  port=$("$PY" "$HERE/../tests/servers/freeports.py" 1)
  setsid "$PY" "$HERE/demo-ftpd.py" 127.0.0.1 "$port" "$run/tree" "$run/cert.pem" "$run/key.pem" \
    </dev/null >>"$run/server.log" 2>&1 &
  pid=$!
  {
    echo "DEMO_PORT=$port"
    echo "DEMO_PID=$pid"
    echo "DEMO_START=$(awk '{print $22}' "/proc/$pid/stat" 2>/dev/null || echo 0)"
    echo "DEMO_RUN=$run"
    echo "DEMO_ROOT=$run/tree"
    echo "DEMO_CERT=$run/cert.pem"
  } > "$STATE/demo.env"
  for _ in $(seq 1 100); do
    if ! alive "$pid"; then
      echo "demo-server.sh: the demo server did not start:" >&2
      cat "$run/server.log" >&2
      stop
      return 1
    fi
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "demo-server.sh: the demo server did not open port $port within 10 s" >&2
    cat "$run/server.log" >&2
    stop
    return 1
  fi
  echo "Demo FTP server on ftp://127.0.0.1:$port (anonymous; uploads into /incoming; AUTH TLS offered)"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: demo-server.sh start|stop STATE_DIR" >&2; exit 2 ;;
esac
