#!/bin/bash
# Browsing while the disk is busy (disk_busy_bench): builds the bench, makes the slow
# target and runs it there. The slow target is an ext4 image on a loop device, mounted
# with -o sync (every write waits for the device), whose writes a block-I/O cgroup holds
# to BENCH_SLOW_BPS bytes a second; the bench runs inside that cgroup.
#
#   sudo bench/run-disk-bench.sh
#
# Environment:
#   BENCH_SLOW_BPS=8388608           the slow target's write rate
#   BENCH_WORK=<system temporary>    where the 2 GiB continued download goes (a real disk)
#   BENCH_BUILD=<repo>/build-bench-disk   build made by this script (tests on: the fake server)
#   DISK_BUSY_BENCH=...              use this disk_busy_bench instead of building one
#   BENCH_TMPFS=/dev/shm             where the slow target's image and the listed tree live
# Needs root (losetup, mount, cgroups). Everything it made goes on exit.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$HERE")
BPS=${BENCH_SLOW_BPS:-8388608}
BUILD=${BENCH_BUILD:-$REPO/build-bench-disk}
WORKDIR=${BENCH_WORK:-${TMPDIR:-/tmp}}

[ "$(id -u)" -eq 0 ] || { echo "run-disk-bench.sh: run as root (loop device, mount, cgroup)" >&2; exit 1; }

BENCH=${DISK_BUSY_BENCH:-}
if [ -z "$BENCH" ]; then
  cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_GUI=OFF >"$BUILD.log" 2>&1
  ninja -C "$BUILD" disk_busy_bench >>"$BUILD.log" 2>&1 || { echo "the bench does not build, see $BUILD.log" >&2; exit 1; }
  BENCH=$BUILD/bench/disk_busy_bench
fi

# The image and the listed tree on tmpfs: only the throttle makes the target slow, and
# the listing server's own disk is not the one the writes hold up.
SCRATCH=$(mktemp -d -p "${BENCH_TMPFS:-/dev/shm}")
LOOP= CGROUP= PYFTPD=
cleanup() {
  set +e
  [ -z "$PYFTPD" ] || kill "$PYFTPD"
  mountpoint -q "$SCRATCH/slow" && umount "$SCRATCH/slow"
  [ -z "$LOOP" ] || losetup -d "$LOOP"
  [ -z "$CGROUP" ] || rmdir "$CGROUP"
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

truncate -s 256M "$SCRATCH/slow.img"
LOOP=$(losetup -f --show "$SCRATCH/slow.img")
mkfs.ext4 -q -F "$LOOP"
mkdir "$SCRATCH/slow"
mount -o sync "$LOOP" "$SCRATCH/slow"
DEVICE=$(lsblk -dno MAJ:MIN "$LOOP" | tr -d ' ')

# cgroup v2 (io.max) where it is mounted so, else v1's blkio controller.
if [ -f /sys/fs/cgroup/cgroup.controllers ]; then
  CGROUP=/sys/fs/cgroup/tarnwick-disk-bench-$$
  echo +io >/sys/fs/cgroup/cgroup.subtree_control 2>/dev/null || true
  mkdir "$CGROUP"
  echo "$DEVICE wbps=$BPS" >"$CGROUP/io.max"
else
  CGROUP=/sys/fs/cgroup/blkio/tarnwick-disk-bench-$$
  mkdir "$CGROUP"
  echo "$DEVICE $BPS" >"$CGROUP/blkio.throttle.write_bps_device"
fi
# The listed server: pyftpdlib on a free loopback port, serving list/ (200 files).
mkdir -p "$SCRATCH/tree/list"
for i in $(seq 0 199); do head -c "$i" /dev/zero >"$SCRATCH/tree/list/file$i.txt"; done
PORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/python3 "$HERE/pyftpd-bench.py" 127.0.0.1 "$PORT" "$((PORT + 1))" "$((PORT + 20))" "$SCRATCH/tree" \
  >"$SCRATCH/pyftpdlib.log" 2>&1 &
PYFTPD=$!
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  sleep 0.1
done
echo "slow target: ext4 -o sync on $LOOP ($DEVICE), writes held to $BPS bytes/s; listing from pyftpdlib on $PORT"
# The bench in the cgroup; this shell leaves it again for the clean-up.
BENCH_LIST_AT=127.0.0.1:$PORT timeout 900 sh -c 'echo $$ >"$1/cgroup.procs"; exec "$2" "$3" "$4"' sh "$CGROUP" "$BENCH" \
  "$SCRATCH/slow" "$WORKDIR"
