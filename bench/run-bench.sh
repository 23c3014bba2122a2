#!/bin/bash
# Benchmarks of tarnwick-ftp beside curl and lftp, in one run, against the same loopback
# servers (vsftpd and pyftpdlib; on request also inetutils ftpd and ftp-srv) serving a
# tmpfs tree. Prints each figure and the ratios.
#
#   bench/run-bench.sh [parser] [transfer] [list] [cycles] [latency] [tree] [ftps4] [sync] [limit]   (no argument: all)
#   bench/run-bench.sh sftp    the SFTP cases (bench/run-sftp-bench.sh, against sshd)
#
# Environment:
#   BENCH_REPEAT=3        runs per figure; the best one counts
#   BENCH_SIZE_MIB=1024   size of the transfer file
#   BENCH_ENTRIES=100000  entries of the listed directory
#   BENCH_CYCLES=100      connect-login-list-quit cycles
#   BENCH_SERVERS="vsftpd pyftpdlib"   any of vsftpd pyftpdlib inetutils ftp-srv; the
#                         last two are fetched as the tests fetch them (tests/servers/
#                         fetch-servers.sh, into BENCH_BUILD/pkgs). inetutils ftpd picks
#                         its passive ports itself, which the delaying proxy cannot
#                         know: it is measured at 0 ms only, without the proxy.
#   BENCH_DELAYS="0 25 75"  one-way delays (ms) of the latency benchmark's proxy
#   BENCH_TREE_DELAYS="0 25"  one-way delays (ms) of the tree benchmark
#   BENCH_TREE_SMALL=1000 BENCH_TREE_SMALL_KB=10   the tree's small files
#   BENCH_TREE_LARGE=10 BENCH_TREE_LARGE_MIB=100   the tree's large files
#   BENCH_FTPS4_MIB=256   size of each of the four files downloaded at once over FTPS
#   BENCH_SYNC_DELAY=25   one-way delay (ms) of the sync benchmark's proxy
#   BENCH_SYNC_FOLDERS=200 BENCH_SYNC_FILES=50   its tree: folders, and small files in each
#   BENCH_SYNC_PARALLEL=4 logins of tarnwick-ftp sync and lftp mirror --parallel alike
#   BENCH_SYNC_REPEAT=1   runs per sync figure (lftp takes minutes a run on vsftpd)
#   BENCH_LIMIT_RATES="1 10 100"  speed limits (MiB/s, curl's --limit-rate M) of the limit case
#   BENCH_LIMIT_SECONDS=20  how long each limited transfer should take (its file's size)
#   BENCH_BUILD=<repo>/build-bench   Release build made by this script
#   TARNWICK_FTP=...      use this tarnwick-ftp instead of building one
#   BENCH_TMPFS=/dev/shm  where the server tree and the downloads live (must be tmpfs)
#
# Needs root (vsftpd chroots anonymous sessions), vsftpd, /usr/bin/python3 with pyftpdlib,
# curl, lftp, /usr/bin/time. Every command runs under a timeout; servers are stopped by PID.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$HERE")
REPEAT=${BENCH_REPEAT:-3}
SIZE_MIB=${BENCH_SIZE_MIB:-1024}
ENTRIES=${BENCH_ENTRIES:-100000}
CYCLES=${BENCH_CYCLES:-100}
SERVERS=${BENCH_SERVERS:-vsftpd pyftpdlib}
BUILD=${BENCH_BUILD:-$REPO/build-bench}
TMPFS=${BENCH_TMPFS:-/dev/shm}
STEP_TIMEOUT=300          # seconds any single measured command may take
DELAYS=${BENCH_DELAYS:-0 25 75}
TREE_DELAYS=${BENCH_TREE_DELAYS:-0 25}
TREE_SMALL=${BENCH_TREE_SMALL:-1000}
TREE_SMALL_KB=${BENCH_TREE_SMALL_KB:-10}
TREE_LARGE=${BENCH_TREE_LARGE:-10}
TREE_LARGE_MIB=${BENCH_TREE_LARGE_MIB:-100}
FTPS4_MIB=${BENCH_FTPS4_MIB:-256}
SYNC_DELAY=${BENCH_SYNC_DELAY:-25}
SYNC_FOLDERS=${BENCH_SYNC_FOLDERS:-200}
SYNC_FILES=${BENCH_SYNC_FILES:-50}
SYNC_PARALLEL=${BENCH_SYNC_PARALLEL:-4}
SYNC_REPEAT=${BENCH_SYNC_REPEAT:-1}
LIMIT_RATES=${BENCH_LIMIT_RATES:-1 10 100}
LIMIT_SECONDS=${BENCH_LIMIT_SECONDS:-20}
WHAT=${*:-parser transfer list cycles latency tree ftps4 sync limit}

[ "$(id -u)" -eq 0 ] || { echo "run-bench.sh: run as root (vsftpd chroots anonymous users)" >&2; exit 1; }
for tool in vsftpd curl lftp openssl /usr/bin/time /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "run-bench.sh: $tool is missing" >&2; exit 1; }
done

# ---------------------------------------------------------------------------------------
# Build (Release): the driver and the parser microbenchmark.
OURS=${TARNWICK_FTP:-}
PARSER_BENCH=
build() {
  mkdir -p "$BUILD"
  cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_GUI=OFF \
      -DTARNWICK_TESTS=OFF >"$BUILD/build.log" 2>&1 || { echo "cmake failed, see $BUILD/build.log" >&2; return 0; }
  if [ -z "$OURS" ]; then
    if ninja -C "$BUILD" -j8 tarnwick-ftp >>"$BUILD/build.log" 2>&1; then
      OURS=$BUILD/tools/tarnwick-ftp
    else
      echo "(tarnwick-ftp does not build yet; its column shows n/a)" >&2
    fi
  fi
  case " $WHAT " in *" parser "*)
    if ninja -C "$BUILD" -j8 bench_listing_parser >>"$BUILD/build.log" 2>&1; then
      PARSER_BENCH=$BUILD/bench/bench_listing_parser
    fi
  ;; esac
}
mkdir -p "$(dirname "$BUILD")"
build

# ---------------------------------------------------------------------------------------
# Scratch tree on tmpfs, servers, and their clean-up.
WORK=$(mktemp -d "$TMPFS/tarnwick-bench.XXXXXX")
chmod 755 "$WORK"
declare -A PID PORT
stop_server() {
  local p=${PID[$1]:-} kids k i
  [ -n "$p" ] || return 0
  kids=$(ps -o pid= --ppid "$p" 2>/dev/null || true)
  kill -TERM "$p" 2>/dev/null || true
  for i in $(seq 1 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$p" 2>/dev/null && kill -KILL "$p" 2>/dev/null
  wait "$p" 2>/dev/null || true
  for k in $kids; do kill -TERM "$k" 2>/dev/null || true; done
  unset "PID[$1]"
}
cleanup() {
  local s
  [ -z "${PROXY_PID:-}" ] || { kill -TERM "$PROXY_PID" 2>/dev/null; wait "$PROXY_PID" 2>/dev/null; } || true
  for s in "${!PID[@]}"; do stop_server "$s"; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# First port of COUNT consecutive free ports on 127.0.0.1, below the ephemeral range.
free_ports() {
  /usr/bin/python3 - "$1" <<'PY'
import random, socket, sys
n = int(sys.argv[1])
for _ in range(200):
    base = random.randrange(20000, 32000 - n)
    ok = True
    for p in range(base, base + n):
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", p))
        except OSError:
            ok = False
        finally:
            s.close()
        if not ok:
            break
    if ok:
        print(base)
        sys.exit(0)
sys.exit("no free port block")
PY
}

wait_port() {  # port: up to 10 s
  local i
  for i in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "port $1 did not open" >&2
  return 1
}

TREE=$WORK/tree
PROXY_HOST=127.0.0.3   # the latency benchmark's proxy: the same ports as the server
PROXY_PID=
CERT=$WORK/cert.pem KEY=$WORK/key.pem
make_tree() {
  mkdir -p "$TREE/small" "$TREE/many" "$TREE/incoming" "$WORK/empty" "$WORK/out" "$WORK/log"
  case " $WHAT " in *" transfer "*|*" list "*|*" cycles "*)
    echo "Preparing $SIZE_MIB MiB file and $ENTRIES entries on $TMPFS ..." >&2
    head -c "$((SIZE_MIB * 1048576))" /dev/urandom >"$TREE/big.bin"
    /usr/bin/python3 - "$TREE/many" "$ENTRIES" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    with open(os.path.join(d, "f%06d.txt" % i), "wb") as f:
        if i % 10 == 0:
            f.write(b"x" * (i % 1000))
PY
  ;; esac
  for i in 1 2 3 4 5; do echo "file $i" >"$TREE/small/file$i.txt"; done
  # The latency benchmark's tree: five directories of twenty entries, three small files.
  for d in 1 2 3 4 5; do
    mkdir -p "$TREE/lat/d$d"
    for i in $(seq 1 20); do echo "entry $i of d$d" >"$TREE/lat/d$d/e$i.txt"; done
  done
  for f in 1 2 3; do head -c 20000 /dev/urandom >"$TREE/lat/f$f.bin"; done
  # The small work: five 1-byte files, and a tree of 299 files of 1 kB in ten folders.
  mkdir -p "$TREE/lat/bytes"
  for f in 1 2 3 4 5; do printf '%s' "$f" >"$TREE/lat/bytes/b$f.bin"; done
  for i in $(seq 0 298); do
    mkdir -p "$TREE/lat/t299/d$((i % 10))"
    head -c 1000 /dev/urandom >"$TREE/lat/t299/d$((i % 10))/f$i.bin"
  done
  case " $WHAT " in *" tree "*)
    # The tree benchmark's trees: small files in ten folders, and large files.
    echo "Preparing $TREE_SMALL files of $TREE_SMALL_KB kB and $TREE_LARGE of $TREE_LARGE_MIB MiB ..." >&2
    local i
    for i in $(seq 0 $((TREE_SMALL - 1))); do
      mkdir -p "$TREE/qtree/small/d$((i % 10))"
      head -c $((TREE_SMALL_KB * 1000)) /dev/urandom >"$TREE/qtree/small/d$((i % 10))/f$i.bin"
    done
    mkdir -p "$TREE/qtree/large"
    for i in $(seq 1 "$TREE_LARGE"); do head -c $((TREE_LARGE_MIB * 1048576)) /dev/urandom >"$TREE/qtree/large/l$i.bin"; done
  ;; esac
  case " $WHAT " in *" ftps4 "*)
    echo "Preparing 4 files of $FTPS4_MIB MiB ..." >&2
    mkdir -p "$TREE/ftps4"
    for i in 1 2 3 4; do head -c $((FTPS4_MIB * 1048576)) /dev/urandom >"$TREE/ftps4/f$i.bin"; done
  ;; esac
  case " $WHAT " in *" sync "*)
    echo "Preparing $((SYNC_FOLDERS * SYNC_FILES)) files in $SYNC_FOLDERS folders ..." >&2
    # The sync benchmark's tree, a copy of it with the same times, and a copy in which 1 %
    # of the files changed (other bytes, two minutes newer), each file of 1 kB.
    /usr/bin/python3 - "$WORK/sync" "$SYNC_FOLDERS" "$SYNC_FILES" <<'PY'
import os, shutil, sys, time
root, folders, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
t = int(time.time()) - 3600 - 17
for tree in ("pristine", "changed"):
    for d in range(folders):
        os.makedirs(os.path.join(root, tree, "d%03d" % d), exist_ok=True)
        for f in range(files):
            p = os.path.join(root, tree, "d%03d" % d, "f%02d.txt" % f)
            changed = tree == "changed" and (d * files + f) % 100 == 0
            with open(p, "wb") as out:
                out.write((b"changed %d %d\n" % (d, f)) * 60 if changed else (b"%03d %02d " % (d, f)) * 125)
            os.utime(p, (t + 120, t + 120) if changed else (t, t))
PY
  ;; esac
  case " $WHAT " in *" limit "*)
    # Sparse: a limited transfer reads holes, which cost no memory on tmpfs.
    local r
    mkdir -p "$TREE/limit"
    for r in $LIMIT_RATES; do truncate -s $((r * LIMIT_SECONDS))M "$TREE/limit/r$r.bin"; done
  ;; esac
  head -c 20000 /dev/urandom >"$WORK/up.bin"
  # Both servers offer AUTH TLS on this certificate; plain runs simply do not ask.
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:$PROXY_HOST" \
    -keyout "$KEY" -out "$CERT" 2>/dev/null
  chmod 644 "$CERT"
  chown -R root:root "$TREE"
  chmod 755 "$TREE"
  chown ftp "$TREE/incoming"
}

start_vsftpd() {
  local port base
  base=$(free_ports 22)
  port=$base
  cat >"$WORK/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
seccomp_sandbox=NO
secure_chroot_dir=$WORK/empty
anonymous_enable=YES
anon_root=$TREE
no_anon_password=YES
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
local_enable=NO
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$((base + 1))
pasv_max_port=$((base + 21))
connect_from_port_20=NO
dirmessage_enable=NO
xferlog_enable=NO
log_ftp_protocol=NO
max_clients=0
max_per_ip=0
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=NO
force_anon_data_ssl=NO
rsa_cert_file=$CERT
rsa_private_key_file=$KEY
require_ssl_reuse=YES
ssl_ciphers=HIGH
CONF
  vsftpd "$WORK/vsftpd.conf" 0>>"$WORK/log/vsftpd.log" 1>&0 2>&0 &
  PID[vsftpd]=$!
  PORT[vsftpd]=$port
  wait_port "$port" || { cat "$WORK/log/vsftpd.log" >&2; return 1; }
}

# The servers that are not installed packages, fetched once into the build folder.
fetch_servers() {
  TARNWICK_PKG_DIR=$BUILD/pkgs "$REPO/tests/servers/fetch-servers.sh" >"$WORK/log/fetch.log" 2>&1 ||
    { cat "$WORK/log/fetch.log" >&2; return 1; }
}

# Passive ports of their own choosing (no range the proxy could forward); no AUTH TLS.
declare -A NO_PASV_RANGE NO_TLS
start_inetutils() {
  local port
  fetch_servers || return 1
  port=$(free_ports 1)
  # It takes the anonymous root from the passwd entry of "ftp": in a private mount
  # namespace a passwd file of its own stands there, with that home at the tree.
  grep -v '^ftp:' /etc/passwd >"$WORK/passwd"
  echo "ftp:x:$(id -u ftp):$(id -g ftp)::$TREE:/usr/sbin/nologin" >>"$WORK/passwd"
  chmod 644 "$WORK/passwd"
  unshare --mount --propagation private -- sh -c 'mount --bind "$1" /etc/passwd && shift && exec "$@"' sh \
    "$WORK/passwd" /usr/bin/python3 "$REPO/tests/servers/inetd.py" 127.0.0.1 "$port" \
    "$BUILD/pkgs/inetutils/usr/sbin/ftpd" -a default -u 022 >>"$WORK/log/inetutils.log" 2>&1 &
  PID[inetutils]=$!
  PORT[inetutils]=$port
  NO_PASV_RANGE[inetutils]=1 NO_TLS[inetutils]=1
  wait_port "$port" || { cat "$WORK/log/inetutils.log" >&2; return 1; }
}

start_ftp-srv() {
  local base
  fetch_servers || return 1
  base=$(free_ports 22)
  # Anonymous logins read and write the tree (the server runs as root here); the user
  # login of the script is not used.
  printf 'unused\n' | NODE_PATH=$BUILD/pkgs/npm/node_modules node "$REPO/tests/servers/ftp-srv-server.js" \
    127.0.0.1 "$base" "$((base + 1))" "$((base + 21))" "$TREE" bench "$WORK/empty" "$CERT" "$KEY" \
    >>"$WORK/log/ftp-srv.log" 2>&1 &
  PID[ftp-srv]=$!
  PORT[ftp-srv]=$base
  wait_port "$base" || { cat "$WORK/log/ftp-srv.log" >&2; return 1; }
}

start_pyftpdlib() {
  local base
  base=$(free_ports 22)
  /usr/bin/python3 "$HERE/pyftpd-bench.py" 127.0.0.1 "$base" "$((base + 1))" "$((base + 21))" "$TREE" \
      "$CERT" "$KEY" >>"$WORK/log/pyftpdlib.log" 2>&1 &
  PID[pyftpdlib]=$!
  PORT[pyftpdlib]=$base
  wait_port "$base" || { cat "$WORK/log/pyftpdlib.log" >&2; return 1; }
}

# ---------------------------------------------------------------------------------------
# Measuring: best wall time of REPEAT runs (ns clock around the command) and the peak RSS
# of that run (/usr/bin/time). Sets T_SEC and RSS_MB, or T_SEC=FAIL.
T_SEC= RSS_MB=
measure() {  # [--prep "cmd"] command...   (prep runs before each repeat, untimed)
  local prep= best= bestrss= i t0 t1 rss
  if [ "$1" = "--prep" ]; then prep=$2; shift 2; fi
  for i in $(seq 1 "$REPEAT"); do
    [ -z "$prep" ] || eval "$prep"
    t0=$(date +%s%N)
    if ! /usr/bin/time -o "$WORK/time.txt" -f "%M" timeout "$STEP_TIMEOUT" "$@" >/dev/null 2>"$WORK/err.txt"; then
      T_SEC=FAIL RSS_MB=
      echo "    failed: $* ($(head -c 300 "$WORK/err.txt" | tr '\n' ' '))" >&2
      return 0
    fi
    t1=$(date +%s%N)
    rss=$(tail -n 1 "$WORK/time.txt")
    if [ -z "$best" ] || [ $((t1 - t0)) -lt "$best" ]; then best=$((t1 - t0)) bestrss=$rss; fi
  done
  T_SEC=$(awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }')
  RSS_MB=$(awk -v kb="$bestrss" 'BEGIN { printf "%.1f", kb / 1024 }')
}

ratio() {  # a b: a/b, or "-" when either is missing
  awk -v a="$1" -v b="$2" 'BEGIN { if (a+0 > 0 && b+0 > 0) printf "%.2f", a / b; else printf "-" }'
}
mbps() {  # seconds -> MB/s (10^6 bytes) for the transfer file
  awk -v s="$1" -v n="$((SIZE_MIB * 1048576))" 'BEGIN { if (s+0 > 0) printf "%.0f", n / 1e6 / s; else printf "-" }'
}
unit() {  # value unit: "1.23 s", or the bare value when it is not a number
  case $1 in ''|-|n/a|FAIL) printf '%s' "${1:--}" ;; *) printf '%s %s' "$1" "$2" ;; esac
}
row() { printf '  %-28s %12s %12s\n' "$1" "${2:-}" "${3:-}"; }
# rates LFTP_LABEL CURL_S LFTP_S OURS_S: the three MB/s rows of one transfer and the ratios
rates() {
  local c l o
  c=$(mbps "$2") l=$(mbps "$3") o=$(mbps "$4")
  row curl "$c"; row "$1" "$l"; row tarnwick-ftp "$o"
  echo "  ratio tarnwick/curl $(ratio "$o" "$c")   tarnwick/lftp $(ratio "$o" "$l")"
}

# Helpers as small scripts, so that timeout and /usr/bin/time can run them.
make_helpers() {
  mkdir -p "$WORK/bin"
  cat >"$WORK/bin/lftp-run" <<'SH'
#!/bin/sh
# lftp-run PORT COMMANDS: one anonymous plain-FTP lftp session on 127.0.0.1
exec lftp -c "set cmd:fail-exit yes; set ftp:ssl-allow no; set ftp:passive-mode on; set net:max-retries 1; set net:timeout 30; set xfer:clobber on; set cmd:interactive no; open -p $1 127.0.0.1; $2"
SH
  cat >"$WORK/bin/cycles" <<'SH'
#!/bin/sh
# cycles N COMMAND...: N sequential runs, stop at the first failure
n=$1; shift
i=0
while [ "$i" -lt "$n" ]; do "$@" >/dev/null || exit 1; i=$((i + 1)); done
SH
  chmod +x "$WORK/bin/lftp-run" "$WORK/bin/cycles"
  # Our driver is given this link in place of /dev/null: if it wrote a temporary file
  # beside its target and renamed it over, only the link would go, never the device.
  ln -s /dev/null "$WORK/out/null"
}
LFTP_RUN=$WORK/bin/lftp-run
CYCLES_RUN=$WORK/bin/cycles
have_ours() { [ -n "$OURS" ] && [ -x "$OURS" ]; }
check_same() {  # file: the downloaded copy must equal the source, or the figure is void
  cmp -s "$TREE/big.bin" "$1" || { echo "    $1 differs from the source" >&2; return 1; }
}

# ---------------------------------------------------------------------------------------
bench_parser() {
  echo "== parser microbenchmark (100,000 lines per format; target well under 100 ms)"
  if [ -n "$PARSER_BENCH" ]; then
    "$PARSER_BENCH" --benchmark_repetitions="$REPEAT" --benchmark_report_aggregates_only=true 2>/dev/null |
      grep -E '^BM_' | grep -vE '_(mean|stddev|cv) ' | sed 's/^/  /' || true
  else
    echo "  n/a (Google Benchmark not found)"
  fi
}

bench_transfer() {  # server
  local s=$1 port=${PORT[$1]} url c l o out=$WORK/out/copy.bin
  url=ftp://127.0.0.1:$port
  echo "== $s: download of $SIZE_MIB MiB to /dev/null (MB/s, best of $REPEAT; target: tarnwick >= curl)"
  measure curl -sS -o /dev/null "$url/big.bin"; c=$T_SEC
  measure "$LFTP_RUN" "$port" "cat big.bin"; l=$T_SEC
  o=n/a
  if have_ours; then
    measure "$OURS" get "$url/big.bin" "$WORK/out/null"; o=$T_SEC
    if [ ! -L "$WORK/out/null" ]; then
      echo "    tarnwick-ftp replaced the /dev/null link with a file: figure void" >&2
      o=FAIL; rm -f "$WORK/out/null"; ln -s /dev/null "$WORK/out/null"
    fi
  fi
  rates "lftp cat" "$c" "$l" "$o"

  echo "== $s: download of $SIZE_MIB MiB to tmpfs (MB/s)"
  measure --prep "rm -f $out" curl -sS -o "$out" "$url/big.bin"; c=$T_SEC
  [ "$c" = FAIL ] || check_same "$out" || c=FAIL
  measure --prep "rm -f $out" "$LFTP_RUN" "$port" "get big.bin -o $out"; l=$T_SEC
  [ "$l" = FAIL ] || check_same "$out" || l=FAIL
  o=n/a
  if have_ours; then
    measure --prep "rm -f $out" "$OURS" get "$url/big.bin" "$out"; o=$T_SEC
    [ "$o" = FAIL ] || check_same "$out" || o=FAIL
  fi
  rm -f "$out"
  rates "lftp get" "$c" "$l" "$o"

  echo "== $s: upload of $SIZE_MIB MiB from tmpfs (MB/s)"
  local up=$TREE/incoming/up.bin
  measure --prep "rm -f $up" curl -sS -T "$TREE/big.bin" "$url/incoming/up.bin"; c=$T_SEC
  [ "$c" = FAIL ] || check_same "$up" || c=FAIL
  measure --prep "rm -f $up" "$LFTP_RUN" "$port" "put $TREE/big.bin -o incoming/up.bin"; l=$T_SEC
  [ "$l" = FAIL ] || check_same "$up" || l=FAIL
  o=n/a
  if have_ours; then
    measure --prep "rm -f $up" "$OURS" put "$TREE/big.bin" "$url/incoming/up.bin"; o=$T_SEC
    [ "$o" = FAIL ] || check_same "$up" || o=FAIL
  fi
  rm -f "$up"
  rates "lftp put" "$c" "$l" "$o"
}

bench_list() {  # server
  local s=$1 port=${PORT[$1]} url c cr l lr lraw o orss
  url=ftp://127.0.0.1:$port
  echo "== $s: listing of $ENTRIES entries (s and peak RSS MB, best of $REPEAT;"
  echo "   target: tarnwick <= 1.5 x curl raw LIST, below lftp cls in time and memory)"
  measure curl -sS -o /dev/null "$url/many/"; c=$T_SEC cr=$RSS_MB
  measure "$LFTP_RUN" "$port" "cls -l many"; l=$T_SEC lr=$RSS_MB
  measure "$LFTP_RUN" "$port" "ls many"; lraw=$T_SEC
  o=n/a orss=
  if have_ours; then
    measure "$OURS" ls "$url/many/"; o=$T_SEC orss=$RSS_MB
    if [ "$o" != FAIL ]; then
      local n
      n=$(timeout "$STEP_TIMEOUT" "$OURS" ls "$url/many/" | grep -c . || true)
      [ "$n" -eq "$ENTRIES" ] || { echo "    tarnwick-ftp ls gave $n entries, not $ENTRIES" >&2; o=FAIL; }
    fi
  fi
  row "curl LIST (raw)" "$(unit "$c" s)" "$(unit "$cr" MB)"
  row "lftp ls (raw)" "$(unit "$lraw" s)"
  row "lftp cls -l (parsed)" "$(unit "$l" s)" "$(unit "$lr" MB)"
  row "tarnwick-ftp ls (parsed)" "$(unit "$o" s)" "$(unit "$orss" MB)"
  echo "  ratio time tarnwick/curl $(ratio "$o" "$c")   time tarnwick/lftp-cls $(ratio "$o" "$l")   RSS tarnwick/lftp-cls $(ratio "$orss" "$lr")"
}

bench_cycles() {  # server
  local s=$1 port=${PORT[$1]} url c l o
  url=ftp://127.0.0.1:$port
  echo "== $s: $CYCLES sequential connect-login-list-quit cycles (ms per cycle; target: tarnwick <= curl)"
  measure "$CYCLES_RUN" "$CYCLES" curl -sS "$url/small/"; c=$T_SEC
  measure "$CYCLES_RUN" "$CYCLES" "$LFTP_RUN" "$port" "ls small"; l=$T_SEC
  o=n/a
  if have_ours; then measure "$CYCLES_RUN" "$CYCLES" "$OURS" ls "$url/small/"; o=$T_SEC; fi
  per() { awk -v s="$1" -v n="$CYCLES" 'BEGIN { if (s+0 > 0) printf "%.1f ms", s * 1000 / n; else printf "%s", s }'; }
  row curl "$(per "$c")"; row lftp "$(per "$l")"; row tarnwick-ftp "$(per "$o")"
  echo "  ratio tarnwick/curl $(ratio "$o" "$c")   tarnwick/lftp $(ratio "$o" "$l")"
}

# ---------------------------------------------------------------------------------------
# Latency: the same small work through a proxy that delays every byte (PROXY_HOST, same
# port numbers as the server, control and passive range). The work: five directories
# listed, three files of 20 kB downloaded, one uploaded.
# LAT_HOST is where the clients connect: the proxy, or the server itself at 0 ms where the
# server has no passive range for the proxy (start_proxy fails for other delays there).
LAT_HOST=$PROXY_HOST
start_proxy() {  # server delay_ms
  local base=${PORT[$1]}
  if [ -n "${NO_PASV_RANGE[$1]:-}" ]; then
    LAT_HOST=127.0.0.1
    [ "$2" = 0 ] && return 0
    echo "  ${2}ms: n/a ($1 picks its passive ports itself; only 0 ms, without the proxy)"
    return 1
  fi
  LAT_HOST=$PROXY_HOST
  /usr/bin/python3 "$HERE/latency-proxy.py" "$2" "$PROXY_HOST" 127.0.0.1 "$base-$((base + 21))" \
      >"$WORK/log/proxy.log" 2>&1 &
  PROXY_PID=$!
  local i
  for i in $(seq 1 100); do grep -q ready "$WORK/log/proxy.log" 2>/dev/null && return 0; sleep 0.1; done
  echo "the latency proxy did not start" >&2
  cat "$WORK/log/proxy.log" >&2
  return 1
}
stop_proxy() {
  [ -n "$PROXY_PID" ] || return 0
  kill -TERM "$PROXY_PID" 2>/dev/null || true
  wait "$PROXY_PID" 2>/dev/null || true
  PROXY_PID=
}

# Writes the work for each tool: a tarnwick-ftp run script, an lftp command list and a
# shell script of one curl process per command: DIRS directories listed, then the
# transfers when asked for.
latency_scripts() {  # port tls(0/1) dirs transfers(0/1)
  local port=$1 tls=$2 dirs=$3 transfers=$4 scheme=ftp lftp_tls="set ftp:ssl-allow no" curl_tls= d f
  if [ "$tls" = 1 ]; then
    scheme=ftpes
    # lftp leaves TLS out of anonymous logins unless told to: without ssl-allow-anonymous its
    # TLS rows were plain FTP.
    lftp_tls="set ftp:ssl-force yes; set ftp:ssl-allow-anonymous yes; set ftp:ssl-protect-data yes; set ssl:ca-file $CERT"
    curl_tls="--ssl-reqd --cacert $CERT"
  fi
  local url=$scheme://$LAT_HOST:$port curl_url=ftp://$LAT_HOST:$port
  local ours=$WORK/lat-ours.txt lftp=$WORK/lat-lftp.txt curl=$WORK/lat-curl.sh
  : >"$ours"
  printf '%s; set ftp:prefer-epsv yes; set ftp:ignore-pasv-address yes; set xfer:clobber on; set net:max-retries 1; set cmd:fail-exit yes; open -p %s %s' \
    "$lftp_tls" "$port" "$LAT_HOST" >"$lftp"
  printf '#!/bin/sh\nset -e\n' >"$curl"
  for d in $(seq 1 "$dirs"); do
    echo "ls $url/lat/d$d/" >>"$ours"
    printf '; cls -l lat/d%s' "$d" >>"$lftp"
    echo "curl -sS $curl_tls $curl_url/lat/d$d/ >/dev/null" >>"$curl"
  done
  if [ "$transfers" = 1 ]; then
    for f in 1 2 3; do
      echo "get $url/lat/f$f.bin $WORK/out/f$f.bin" >>"$ours"
      printf '; get lat/f%s.bin -o %s/out/f%s.bin' "$f" "$WORK" "$f" >>"$lftp"
      echo "curl -sS $curl_tls -o $WORK/out/f$f.bin $curl_url/lat/f$f.bin" >>"$curl"
    done
    echo "put $WORK/up.bin $url/incoming/" >>"$ours"
    printf '; put %s/up.bin -o incoming/up.bin' "$WORK" >>"$lftp"
    echo "curl -sS $curl_tls -T $WORK/up.bin $curl_url/incoming/up.bin" >>"$curl"
  fi
  chmod +x "$curl"
}

bench_latency() {  # server
  local s=$1 port=${PORT[$1]} delay tls o l c o1 l1 o5 l5 prep
  prep="rm -f $TREE/incoming/up.bin $WORK/out/f1.bin $WORK/out/f2.bin $WORK/out/f3.bin"
  echo "== $s: five directories listed, three 20 kB files down, one up, through a delaying proxy"
  echo "   (s, best of $REPEAT; RTT/op = time / 9 operations / round trip; RTT/dir = each directory"
  echo "   after the first; targets: tarnwick <= lftp, RTT/dir <= 3 plain, <= 4 TLS)"
  printf '  %-6s %-5s %11s %11s %11s %9s %9s %9s %9s %9s\n' delay sec tarnwick lftp curl \
    "t RTT/op" "l RTT/op" "c RTT/op" "t RTT/dir" "l RTT/dir"
  for delay in $DELAYS; do
    start_proxy "$s" "$delay" || continue
    for tls in 0 1; do
      [ "$tls" = 1 ] && [ -n "${NO_TLS[$s]:-}" ] && continue
      local ca= lftp_ok=1 curl_ok=1
      [ "$tls" = 0 ] || ca="--ca-file $CERT"
      # curl's data-connection handshake comes before the transfer command, which
      # pyftpdlib answers with a reset: no curl figure for that pair.
      [ "$tls" = 1 ] && [ "$s" = pyftpdlib ] && curl_ok=0
      # One directory, and five: the difference is what each directory after the first costs.
      o1=n/a o5=n/a
      latency_scripts "$port" "$tls" 1 0
      if have_ours; then measure "$OURS" $ca run "$WORK/lat-ours.txt"; o1=$T_SEC; fi
      measure lftp -c "$(cat "$WORK/lat-lftp.txt")"; l1=$T_SEC
      latency_scripts "$port" "$tls" 5 0
      if have_ours; then measure "$OURS" $ca run "$WORK/lat-ours.txt"; o5=$T_SEC; fi
      measure lftp -c "$(cat "$WORK/lat-lftp.txt")"; l5=$T_SEC
      # The whole work.
      latency_scripts "$port" "$tls" 5 1
      o=n/a
      if have_ours; then
        measure --prep "$prep" "$OURS" $ca run "$WORK/lat-ours.txt"; o=$T_SEC
        [ "$o" = FAIL ] || cmp -s "$WORK/out/f3.bin" "$TREE/lat/f3.bin" || o=FAIL
      fi
      measure --prep "$prep" lftp -c "$(cat "$WORK/lat-lftp.txt")"; l=$T_SEC
      [ "$l" = FAIL ] || cmp -s "$WORK/out/f3.bin" "$TREE/lat/f3.bin" || l=FAIL
      c=n/a
      if [ "$curl_ok" = 1 ]; then
        measure --prep "$prep" "$WORK/lat-curl.sh"; c=$T_SEC
        [ "$c" = FAIL ] || cmp -s "$WORK/out/f3.bin" "$TREE/lat/f3.bin" || c=FAIL
      fi
      local rtt
      rtt=$(awk -v d="$delay" 'BEGIN { printf "%.3f", 2 * d / 1000 }')
      per_op() { awk -v t="$1" -v r="$rtt" 'BEGIN { if (t+0 > 0 && r+0 > 0) printf "%.1f", t / 9 / r; else printf "-" }'; }
      per_dir() { awk -v t5="$1" -v t1="$2" -v r="$rtt" \
        'BEGIN { if (t5+0 > 0 && t1+0 > 0 && r+0 > 0) printf "%.1f", (t5 - t1) / 4 / r; else printf "-" }'; }
      printf '  %-6s %-5s %11s %11s %11s %9s %9s %9s %9s %9s\n' "${delay}ms" "$([ "$tls" = 1 ] && echo TLS || echo plain)" \
        "$o" "$l" "$c" "$(per_op "$o")" "$(per_op "$l")" "$(per_op "$c")" "$(per_dir "$o5" "$o1")" "$(per_dir "$l5" "$l1")"
    done
    stop_proxy
  done
}

# The small work, plain FTP through the same proxy: five 1-byte files down one after
# another in one process each tool, and a 299-file tree down four files at a time
# (lftp mirror --parallel=4; curl one process, one file after another). Target: tarnwick
# no slower than curl and lftp.
bench_small() {  # server
  local s=$1 port=${PORT[$1]} delay url lftp_open o l c f
  local ours=$WORK/small-ours.txt lftp_gets curl_gets prep="rm -rf $WORK/out/tree" check
  check="diff -rq $TREE/lat/t299 $WORK/out/tree"
  echo "== $s: five 1-byte files down, and a 299-file tree down four at a time (plain, s, best of $REPEAT)"
  printf '  %-6s %-10s %10s %10s %10s %9s %9s\n' delay work tarnwick lftp curl "t/l" "t/c"
  for delay in $DELAYS; do
    start_proxy "$s" "$delay" || continue
    url=ftp://$LAT_HOST:$port
    lftp_open="set ftp:ssl-allow no; set ftp:prefer-epsv yes; set ftp:ignore-pasv-address yes; set net:max-retries 1; set cmd:fail-exit yes; set xfer:clobber on; open -p $port $LAT_HOST"
    : >"$ours"
    lftp_gets= curl_gets=()
    for f in 1 2 3 4 5; do
      echo "get $url/lat/bytes/b$f.bin $WORK/out/b$f.bin" >>"$ours"
      lftp_gets+="; get lat/bytes/b$f.bin -o $WORK/out/b$f.bin"
      curl_gets+=(-o "$WORK/out/b$f.bin" "$url/lat/bytes/b$f.bin")
    done
    o=n/a
    if have_ours; then measure "$OURS" run "$ours"; o=$T_SEC; fi
    measure lftp -c "$lftp_open$lftp_gets"; l=$T_SEC
    measure curl -sS "${curl_gets[@]}"; c=$T_SEC
    printf '  %-6s %-10s %10s %10s %10s %9s %9s\n' "${delay}ms" "5 gets" "$o" "$l" "$c" "$(ratio "$o" "$l")" "$(ratio "$o" "$c")"
    o=n/a
    if have_ours; then
      measure --prep "$prep" "$OURS" get -r -P 4 "$url/lat/t299/" "$WORK/out/tree"
      [ "$T_SEC" = FAIL ] || $check >/dev/null || T_SEC=FAIL
      o=$T_SEC
    fi
    measure --prep "$prep" lftp -c "$lftp_open; mirror --parallel=4 lat/t299 $WORK/out/tree"
    [ "$T_SEC" = FAIL ] || $check >/dev/null || T_SEC=FAIL
    l=$T_SEC
    tree_curl_config lat/t299 down "$url"
    measure --prep "$prep" curl -sS --create-dirs -K "$WORK/tree-curl.cfg"
    [ "$T_SEC" = FAIL ] || $check >/dev/null || T_SEC=FAIL
    c=$T_SEC
    printf '  %-6s %-10s %10s %10s %10s %9s %9s\n' "${delay}ms" "299 -P 4" "$o" "$l" "$c" "$(ratio "$o" "$l")" "$(ratio "$o" "$c")"
    stop_proxy
  done
}

# ---------------------------------------------------------------------------------------
# Trees: the small files and the large files, each downloaded and uploaded whole, through
# the delaying proxy: tarnwick-ftp get -r / put -r with -P 1 and -P 4, lftp mirror with
# --parallel 1 and 4, and curl with every file in one process (one connection, one file
# after another). Targets: at 25 ms, tarnwick -P 4 <= lftp -P 4 and >= 3x faster than
# tarnwick -P 1 on the small files; at 0 ms, the large files at a single get's rate.
tree_curl_config() {  # folder direction url: one curl config with every file of TREE/folder
  local set=$1 dir=$2 url=$3 f rel
  : >"$WORK/tree-curl.cfg"
  (cd "$TREE/$set" && find . -type f | sort) | while read -r f; do
    rel=${f#./}
    if [ "$dir" = down ]; then
      printf 'url = "%s/%s/%s"\noutput = "%s/out/tree/%s"\n' "$url" "$set" "$rel" "$WORK" "$rel"
    else
      printf 'upload-file = "%s/%s/%s"\nurl = "%s/incoming/tree/%s"\n' "$TREE" "$set" "$rel" "$url" "$rel"
    fi
  done >>"$WORK/tree-curl.cfg"
}

bench_tree() {  # server
  local s=$1 port=${PORT[$1]} delay set dir host url lftp_open prep check o1 o4 l1 l4 c single
  echo "== $s: whole trees down and up through a delaying proxy (s, best of $REPEAT)"
  echo "   small: $TREE_SMALL files of $TREE_SMALL_KB kB in 10 folders; large: $TREE_LARGE files of $TREE_LARGE_MIB MiB"
  printf '  %-6s %-6s %-5s %10s %10s %10s %10s %10s %9s %9s\n' delay set dir "t -P1" "t -P4" "lftp -P1" "lftp -P4" \
    curl "t4/l4" "t1/t4"
  for delay in $TREE_DELAYS; do
    start_proxy "$s" "$delay" || continue
    host=$LAT_HOST url=ftp://$LAT_HOST:$port
    lftp_open="set ftp:ssl-allow no; set ftp:prefer-epsv yes; set ftp:ignore-pasv-address yes; set net:max-retries 1; set cmd:fail-exit yes; set xfer:clobber on; open -p $port $host"
    for set in small large; do
      for dir in down up; do
        if [ "$dir" = down ]; then
          prep="rm -rf $WORK/out/tree"
          check="diff -rq $TREE/qtree/$set $WORK/out/tree"
        else
          prep="rm -rf $TREE/incoming/tree"
          check="diff -rq $TREE/qtree/$set $TREE/incoming/tree"
        fi
        o1=n/a o4=n/a
        if have_ours; then
          for p in 1 4; do
            if [ "$dir" = down ]; then
              measure --prep "$prep" "$OURS" get -r -P "$p" "$url/qtree/$set/" "$WORK/out/tree"
            else
              measure --prep "$prep" "$OURS" put -r -P "$p" "$TREE/qtree/$set" "$url/incoming/tree/"
            fi
            [ "$T_SEC" = FAIL ] || $check >/dev/null || T_SEC=FAIL
            [ "$p" = 1 ] && o1=$T_SEC || o4=$T_SEC
          done
        fi
        for p in 1 4; do
          if [ "$dir" = down ]; then
            measure --prep "$prep" lftp -c "$lftp_open; mirror --parallel=$p qtree/$set $WORK/out/tree"
          else
            measure --prep "$prep" lftp -c "$lftp_open; mirror -R --parallel=$p $TREE/qtree/$set incoming/tree"
          fi
          [ "$T_SEC" = FAIL ] || $check >/dev/null || T_SEC=FAIL
          [ "$p" = 1 ] && l1=$T_SEC || l4=$T_SEC
        done
        tree_curl_config "qtree/$set" "$dir" "$url"
        if [ "$dir" = down ]; then
          measure --prep "$prep" curl -sS --create-dirs -K "$WORK/tree-curl.cfg"
        else
          measure --prep "$prep" curl -sS --ftp-create-dirs -K "$WORK/tree-curl.cfg"
        fi
        [ "$T_SEC" = FAIL ] || $check >/dev/null || T_SEC=FAIL
        c=$T_SEC
        printf '  %-6s %-6s %-5s %10s %10s %10s %10s %10s %9s %9s\n' "${delay}ms" "$set" "$dir" "$o1" "$o4" "$l1" "$l4" "$c" \
          "$(ratio "$o4" "$l4")" "$(ratio "$o1" "$o4")"
      done
    done
    if [ "$delay" = 0 ] && have_ours; then
      # The large files' reference: one of them by a single get.
      measure --prep "rm -f $WORK/out/one.bin" "$OURS" get "$url/qtree/large/l1.bin" "$WORK/out/one.bin"
      single=$T_SEC
      echo "  single get of one large file: $(unit "$single" s) = $(awk -v s="$single" -v n="$((TREE_LARGE_MIB * 1048576))" 'BEGIN { if (s+0 > 0) printf "%.0f MB/s", n / 1e6 / s; else printf "-" }')"
    fi
    stop_proxy
  done
}

# Four FTPS downloads at once, from vsftpd: tarnwick-ftp get -r -P 4 of a folder of four
# files (one process, one network thread, four connections) against four curl processes
# started together. Aggregate MB/s of the four files; target: tarnwick >= curl.
bench_ftps4() {  # server
  local s=$1 port=${PORT[$1]} c o n=$((4 * FTPS4_MIB * 1048576)) i
  [ "$s" = vsftpd ] || return 0
  echo "== $s: four FTPS downloads of $FTPS4_MIB MiB at once to tmpfs (aggregate MB/s, best of $REPEAT; target: tarnwick >= 4 curl)"
  cat >"$WORK/bin/curl4" <<SH
#!/bin/bash
# four curl processes at once, each one file over explicit TLS; fails if any fails
for i in 1 2 3 4; do
  curl -sS --ssl-reqd --cacert $CERT -o $WORK/out/ftps4/f\$i.bin ftp://127.0.0.1:$port/ftps4/f\$i.bin &
done
rc=0
for i in 1 2 3 4; do wait -n || rc=1; done
exit \$rc
SH
  chmod +x "$WORK/bin/curl4"
  local prep="rm -rf $WORK/out/ftps4; mkdir -p $WORK/out/ftps4"
  measure --prep "$prep" "$WORK/bin/curl4"; c=$T_SEC
  for i in 1 2 3 4; do [ "$c" = FAIL ] || cmp -s "$TREE/ftps4/f$i.bin" "$WORK/out/ftps4/f$i.bin" || c=FAIL; done
  o=n/a
  if have_ours; then
    measure --prep "$prep" "$OURS" --ca-file "$CERT" get -r -P 4 "ftpes://127.0.0.1:$port/ftps4/" "$WORK/out/ftps4"
    o=$T_SEC
    for i in 1 2 3 4; do [ "$o" = FAIL ] || cmp -s "$TREE/ftps4/f$i.bin" "$WORK/out/ftps4/f$i.bin" || o=FAIL; done
  fi
  rm -rf "$WORK/out/ftps4"
  local cm om
  cm=$(awk -v s="$c" -v n="$n" 'BEGIN { if (s+0 > 0) printf "%.0f", n / 1e6 / s; else printf "-" }')
  om=$(awk -v s="$o" -v n="$n" 'BEGIN { if (s+0 > 0) printf "%.0f", n / 1e6 / s; else printf "-" }')
  row "4 x curl" "$cm"; row "tarnwick-ftp -P 4" "$om"
  echo "  ratio tarnwick/curl $(ratio "$om" "$cm")"
}

# The speed limit: a file of LIMIT_SECONDS at the rate, each way, once (the run is the
# measurement); the rate measured over the whole transfer and how far it is from the limit.
bench_limit() {  # server
  local s=$1 port=${PORT[$1]} url r c o dir src up
  url=ftp://127.0.0.1:$port
  echo "== $s: speed limits, one transfer of ${LIMIT_SECONDS} s at the limit each (MiB/s measured, off the limit in %;"
  echo "   target: within 5 % of the limit)"
  printf '  %-28s %12s %12s %12s %12s\n' "" "curl" "off" "tarnwick-ftp" "off"
  for dir in down up; do
    for r in $LIMIT_RATES; do
      src=$TREE/limit/r$r.bin up=$TREE/incoming/limit.bin
      if [ "$dir" = down ]; then
        REPEAT=1 measure curl -sS --limit-rate "${r}M" -o /dev/null "$url/limit/r$r.bin"; c=$T_SEC
        o=n/a
        if have_ours; then REPEAT=1 measure "$OURS" --limit-rate "${r}M" get "$url/limit/r$r.bin" "$WORK/out/null"; o=$T_SEC; fi
      else
        REPEAT=1 measure --prep "rm -f $up" curl -sS --limit-rate "${r}M" -T "$src" "$url/incoming/limit.bin"; c=$T_SEC
        o=n/a
        if have_ours; then
          REPEAT=1 measure --prep "rm -f $up" "$OURS" --limit-rate "${r}M" put "$src" "$url/incoming/limit.bin"; o=$T_SEC
        fi
        rm -f "$up"
      fi
      local cr or
      cr=$(awk -v s="$c" -v m="$((r * LIMIT_SECONDS))" 'BEGIN { if (s+0 > 0) printf "%.2f", m / s; else printf "-" }')
      or=$(awk -v s="$o" -v m="$((r * LIMIT_SECONDS))" 'BEGIN { if (s+0 > 0) printf "%.2f", m / s; else printf "-" }')
      printf '  %-28s %12s %12s %12s %12s\n' "$dir at $r MiB/s" "$cr" \
        "$(awk -v v="$cr" -v r="$r" 'BEGIN { if (v+0 > 0) printf "%+.1f", (v - r) / r * 100; else printf "-" }')" "$or" \
        "$(awk -v v="$or" -v r="$r" 'BEGIN { if (v+0 > 0) printf "%+.1f", (v - r) / r * 100; else printf "-" }')"
    done
  done
}

# ---------------------------------------------------------------------------------------
# Sync: a tree of small files in many folders, through the delaying proxy, tarnwick-ftp
# sync beside lftp mirror --only-newer (both -P SYNC_PARALLEL), down and up: with nothing
# changed, and with 1 % of the files changed on the source side. Afterwards the two sides
# must be byte for byte the same and the changed files' times equal to the second (the
# server's precision for MDTM and the times it is given). Target: tarnwick <= 0.7 x lftp.
# Each run starts from the same state: the target is put back as it was (untimed).
same_times() {  # source target: every file's modification time equal to the second
  /usr/bin/python3 - "$1" "$2" <<'PY'
import os, sys
a, b = sys.argv[1], sys.argv[2]
bad = 0
for d, _, names in os.walk(a):
    for n in names:
        p = os.path.join(d, n)
        q = os.path.join(b, os.path.relpath(p, a))
        if int(os.stat(p).st_mtime) != int(os.stat(q).st_mtime):
            bad += 1
if bad:
    print("    %d files with another time" % bad, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
}

bench_sync() {  # server
  local s=$1 port=${PORT[$1]} host url lftp_open case dir src tgt prep o l ot lt srv=$TREE/stree
  local n=$((SYNC_FOLDERS * SYNC_FILES)) p=$SYNC_PARALLEL REPEAT=$SYNC_REPEAT
  echo "== $s: sync of $n files of 1 kB in $SYNC_FOLDERS folders through a ${SYNC_DELAY} ms proxy (s, best of $REPEAT;"
  echo "   -P $p both; target: tarnwick <= 0.7 x lftp mirror --only-newer; after each: diff -r, times to the second)"
  start_proxy "$s" "$SYNC_DELAY" || return 0
  host=$LAT_HOST url=ftp://$LAT_HOST:$port
  lftp_open="set ftp:ssl-allow no; set ftp:prefer-epsv yes; set ftp:ignore-pasv-address yes; set net:max-retries 1; set cmd:fail-exit yes; open -p $port $host"
  printf '  %-10s %-5s %10s %10s %9s %13s %13s
' case dir tarnwick lftp "t/l" "t: diff,time" "l: diff,time"
  for case in unchanged 1%changed; do
    for dir in down up; do
      # The source side as the case has it; the target put back to the pristine copy before each run.
      src=$WORK/sync/pristine
      [ "$case" = unchanged ] || src=$WORK/sync/changed
      if [ "$dir" = down ]; then
        rm -rf "$srv"; cp -a "$src" "$srv"
        tgt=$WORK/out/stree
      else
        tgt=$TREE/incoming/stree
      fi
      prep="rm -rf $tgt; cp -a $WORK/sync/pristine $tgt; chown -R ftp $tgt"
      if [ "$dir" = down ]; then
        measure --prep "$prep" "$OURS" sync -P "$p" "$url/stree/" "$tgt"; o=$T_SEC
      else
        measure --prep "$prep" "$OURS" sync --reverse -P "$p" "$url/incoming/stree/" "$src"; o=$T_SEC
      fi
      ot=ok,ok
      [ "$o" = FAIL ] || diff -r "$src" "$tgt" >/dev/null || ot=DIFF,
      [ "$o" = FAIL ] || same_times "$src" "$tgt" || ot=${ot%,*},TIME
      if [ "$dir" = down ]; then
        measure --prep "$prep" lftp -c "$lftp_open; mirror --only-newer --parallel=$p stree $tgt"; l=$T_SEC
      else
        measure --prep "$prep" lftp -c "$lftp_open; mirror -R --only-newer --parallel=$p $src incoming/stree"; l=$T_SEC
      fi
      lt=ok,ok
      [ "$l" = FAIL ] || diff -r "$src" "$tgt" >/dev/null || lt=DIFF,
      [ "$l" = FAIL ] || same_times "$src" "$tgt" || lt=${lt%,*},TIME
      printf '  %-10s %-5s %10s %10s %9s %13s %13s
' "$case" "$dir" "$o" "$l" "$(ratio "$o" "$l")" "$ot" "$lt"
    done
  done
  rm -rf "$srv" "$WORK/out/stree" "$TREE/incoming/stree"
  stop_proxy
}

# ---------------------------------------------------------------------------------------
echo "tarnwick-ftp: ${OURS:-n/a}"
echo "curl: $(curl --version | head -n 1 | cut -d' ' -f1-2)   lftp: $(lftp --version | head -n 1 | grep -oE 'Version [0-9.]+' | cut -d' ' -f2)"
case " $WHAT " in *" parser "*) bench_parser ;; esac
case " $WHAT " in *" sftp "*) TARNWICK_FTP=$OURS "$HERE/run-sftp-bench.sh" ;; esac
case " $WHAT " in *" transfer "*|*" list "*|*" cycles "*|*" latency "*|*" tree "*|*" ftps4 "*|*" sync "*|*" limit "*) ;; *) exit 0 ;; esac

make_tree
make_helpers
for s in $SERVERS; do
  "start_$s"
  echo "-- $s on 127.0.0.1:${PORT[$s]}"
  case " $WHAT " in *" transfer "*) bench_transfer "$s" ;; esac
  case " $WHAT " in *" list "*) bench_list "$s" ;; esac
  case " $WHAT " in *" cycles "*) bench_cycles "$s" ;; esac
  case " $WHAT " in *" latency "*) bench_latency "$s"; bench_small "$s" ;; esac
  case " $WHAT " in *" tree "*) bench_tree "$s" ;; esac
  case " $WHAT " in *" ftps4 "*) bench_ftps4 "$s" ;; esac
  case " $WHAT " in *" sync "*) bench_sync "$s" ;; esac
  case " $WHAT " in *" limit "*) bench_limit "$s" ;; esac
  stop_server "$s"
done
