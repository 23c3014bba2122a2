#!/bin/bash
# Pictures of the client for the documentation: the main window after connecting over
# TLS and browsing, each view mode, each dialog and the certificate question, taken under
# Xvfb against the local demo server (scripts/demo-server.sh), written into this folder.
#
#   docs/make-screenshots.sh [BUILD_DIR]      (default: build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target tarnwick-screenshots
state=$(mktemp -d)
trap '"$root/scripts/demo-server.sh" stop "$state"; rm -rf "$state"' EXIT
# Slowed down to 1 MB/s per data connection, so the queue can be pictured mid-transfer.
DEMO_RATE=1000000 "$root/scripts/demo-server.sh" start "$state"
# shellcheck disable=SC1091
. "$state/demo.env"
timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/mainwindow/tarnwick-screenshots" "$here" "127.0.0.1:$DEMO_PORT" pub
