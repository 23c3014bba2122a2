#!/bin/bash
# The GUI benchmark: a Release build of bench_gui, a tree on tmpfs (big/ with 100,000
# files, cache/d0..d9 with 10,000 each, a 1 GiB file), pyftpdlib on a free loopback port,
# and the window under Xvfb (offscreen when xvfb-run is missing). Prints the figures.
# The server is stopped by its PID and the tree removed on exit.
#
#   bench/gui/run-gui-bench.sh            (BENCH_TMPFS=/dev/shm)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build-bench-gui
tmpfs=${BENCH_TMPFS:-/dev/shm}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_gui

tree=$(mktemp -d "$tmpfs/tarnwick-gui-bench.XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$tree"
}
trap cleanup EXIT

/usr/bin/python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(os.path.join(root, "big"))
for i in range(100000):
    open(os.path.join(root, "big", "file%06d.txt" % i), "w").close()
for d in range(10):
    path = os.path.join(root, "cache", "d%d" % d)
    os.makedirs(path)
    for i in range(10000):
        open(os.path.join(path, "f%05d.bin" % i), "w").close()
with open(os.path.join(root, "blob-1GiB.bin"), "wb") as f:
    f.truncate(1 << 30)
PY

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/python3 "$root/bench/pyftpd-bench.py" 127.0.0.1 "$port" 31000 31099 "$tree" &
pid=$!
for _ in $(seq 1 50); do
  /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done

if command -v xvfb-run >/dev/null; then
  BENCH_LOCAL_DIR=$tree timeout 900 xvfb-run -a -s "-screen 0 1280x800x24" "$build/bench/gui/bench_gui" "ftp://127.0.0.1:$port"
else
  BENCH_LOCAL_DIR=$tree QT_QPA_PLATFORM=offscreen timeout 900 "$build/bench/gui/bench_gui" "ftp://127.0.0.1:$port"
fi
