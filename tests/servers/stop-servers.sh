#!/bin/bash
# Stops the servers that start-servers.sh STATE_DIR started, by their recorded PIDs only:
# SIGTERM, up to 10 s for each to end, then SIGKILL; their session processes likewise.
# Keeps the servers' logs in STATE_DIR/logs and removes the temporary trees.
#
#   stop-servers.sh STATE_DIR
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
STATE=${1:?usage: stop-servers.sh STATE_DIR}
[ -d "$STATE" ] || exit 0
STATE=$(cd "$STATE" && pwd)

if [ "$(id -u)" -ne 0 ] && { [ -s "$STATE/pids" ] || [ -s "$STATE/run-root" ]; }; then
  if ! sudo -n true 2>/dev/null; then
    echo "stop-servers.sh: the servers run as root and 'sudo -n' is not allowed here." >&2
    exit 1
  fi
  exec sudo -n env TARNWICK_OWNER="$(id -u):$(id -g)" "$HERE/stop-servers.sh" "$STATE"
fi

# A process counts as gone once it has exited, even while nobody has reaped it yet.
alive() { [ -e "/proc/$1" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }
start_time() { awk '{print $22}' "/proc/$1/stat" 2>/dev/null; }

descendants() {  # PID: every process below it
  local c
  for c in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$c"
    descendants "$c"
  done
}

stop_one() {  # NAME PID START_TIME
  local name=$1 pid=$2 st=$3 kids k
  alive "$pid" || return 0
  if [ "$(start_time "$pid")" != "$st" ]; then
    echo "stop-servers: $name: PID $pid now belongs to another process; left alone" >&2
    return 0
  fi
  kids=$(descendants "$pid")
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 100); do alive "$pid" || break; sleep 0.1; done
  if alive "$pid"; then
    echo "stop-servers: $name (PID $pid) ignored SIGTERM for 10 s; killing it" >&2
    kill -KILL "$pid" 2>/dev/null
  fi
  for k in $kids; do alive "$k" && kill -TERM "$k" 2>/dev/null; done
  for _ in $(seq 1 50); do
    local left=0
    for k in $kids; do alive "$k" && left=1; done
    [ "$left" -eq 0 ] && break
    sleep 0.1
  done
  for k in $kids; do alive "$k" && kill -KILL "$k" 2>/dev/null; done
  return 0
}

if [ -s "$STATE/pids" ]; then
  # Stop them all at once: each waits on its own, so the whole stop takes as long as the slowest.
  while read -r name pid st; do
    [ -n "${pid:-}" ] && stop_one "$name" "$pid" "$st" &
  done < "$STATE/pids"
  wait
fi
rm -f "$STATE/pids" "$STATE/servers.env"

if [ -s "$STATE/run-root" ]; then
  root=$(cat "$STATE/run-root")
  case "$root" in
    /tmp/tarnwick-ftp.*)
      if [ -d "$root" ]; then
        rm -rf "$STATE/logs"
        mkdir -p "$STATE/logs"
        for d in "$root"/*/log; do
          [ -d "$d" ] && cp -r "$d"/. "$STATE/logs/" 2>/dev/null
        done
        rm -rf "$root"
      fi
      ;;
    *) echo "stop-servers: unexpected run root '$root'; left in place" >&2 ;;
  esac
  rm -f "$STATE/run-root"
fi

if [ -n "${TARNWICK_OWNER:-}" ]; then
  chown -R "$TARNWICK_OWNER" "$STATE" 2>/dev/null || true
fi
exit 0
