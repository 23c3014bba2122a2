#!/bin/bash
# Builds Tarnwick Client and opens it. Unless --no-demo is given, it first starts a local
# demo FTP server (scripts/demo-server.sh) and opens the client with the Connect dialog
# open on that server's address; the server stops when the client exits.
#
#   ./run-client.sh                      demo server + client
#   ./run-client.sh --no-demo [ADDRESS]  the client alone ([scheme://][user@]host[:port])
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

demo=1
args=()
for a in "$@"; do
  case "$a" in
    --no-demo) demo=0 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) args+=("$a") ;;
  esac
done

scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tarnwick-client

client=build/mainwindow/tarnwick-client
[ -x "$client" ] || { echo "run-client.sh: $client was not built" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-client.sh: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run it from a desktop session, with ssh -X, or under Xvfb: xvfb-run -a ./run-client.sh" >&2
  exit 2
fi

if [ "$demo" -eq 0 ]; then
  exec "$client" "${args[@]}"
fi

state=build/demo-server
trap 'scripts/demo-server.sh stop "$state"' EXIT
trap 'exit 130' INT TERM
scripts/demo-server.sh start "$state"
# shellcheck disable=SC1091
. "$state/demo.env"
rc=0
"$client" "ftp://127.0.0.1:$DEMO_PORT" || rc=$?
exit "$rc"
