#!/bin/bash
# Stops the servers that start-sshd.sh STATE_DIR started, by their recorded PIDs only (and
# the session processes below them): SIGTERM, up to 10 s, then SIGKILL. Keeps their logs in
# STATE_DIR/logs and removes the temporary tree.
#
#   stop-sshd.sh STATE_DIR
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
STATE=${1:?usage: stop-sshd.sh STATE_DIR}
[ -d "$STATE" ] || exit 0
STATE=$(cd "$STATE" && pwd)

if [ "$(id -u)" -ne 0 ] && { [ -s "$STATE/sftp-pids" ] || [ -s "$STATE/sftp-run-root" ]; }; then
  if ! sudo -n true 2>/dev/null; then
    echo "stop-sshd.sh: sshd runs as root and 'sudo -n' is not allowed here." >&2
    exit 1
  fi
  exec sudo -n "$HERE/stop-sshd.sh" "$STATE"
fi

alive() { [ -e "/proc/$1" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }

if [ -s "$STATE/sftp-pids" ]; then
  while read -r name pid start; do
    if alive "$pid" && [ "$(awk '{print $22}' "/proc/$pid/stat" 2>/dev/null)" = "$start" ]; then
      kids=$(ps -o pid= --ppid "$pid" 2>/dev/null || true)
      kill -TERM "$pid" $kids 2>/dev/null || true
      for _ in $(seq 1 100); do alive "$pid" || break; sleep 0.1; done
      alive "$pid" && kill -KILL "$pid" 2>/dev/null
      for k in $kids; do alive "$k" && kill -KILL "$k" 2>/dev/null; done
    fi
  done < "$STATE/sftp-pids"
  rm -f "$STATE/sftp-pids"
fi

if [ -s "$STATE/sftp-run-root" ]; then
  root=$(cat "$STATE/sftp-run-root")
  case $root in
    /tmp/tarnwick-sftp.*)
      mkdir -p "$STATE/logs"
      cp "$root/logs/"*.log "$STATE/logs/" 2>/dev/null || true
      rm -rf "$root" ;;
  esac
  rm -f "$STATE/sftp-run-root"
fi
rm -f "$STATE/sftp.env"
exit 0
