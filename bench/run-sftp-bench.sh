#!/bin/bash
# SFTP benchmarks: tarnwick-ftp beside OpenSSH's sftp (-b), curl and lftp, in one run,
# against one OpenSSH sshd on loopback (tests/servers/sftp/start-sshd.sh) and, for the
# delayed cases, through bench/latency-proxy.py. Prints each figure (best of REPEAT) and
# tarnwick's ratio to sftp's time.
#
#   bench/run-sftp-bench.sh [transfer] [list] [latency] [tree]   (no argument: all)
#
# Environment:
#   BENCH_REPEAT=3           runs per figure; the best one counts
#   BENCH_SIZE_MIB=1024      the file of the loopback transfers
#   BENCH_DELAY_MIB=256      the file of the delayed transfers
#   BENCH_DELAYS="0 25"      one-way delays (ms) of the transfer and latency cases
#   BENCH_ENTRIES=100000     entries of the listed directory
#   BENCH_TREE_FILES=500     files of the tree (10 KiB each, 10 folders)
#   TARNWICK_FTP=...         the driver to measure (default: build/tools/tarnwick-ftp)
#
# Needs root (sshd), ssh, sftp, curl, lftp, /usr/bin/python3. Every command runs under a
# timeout; sshd and the proxy are stopped by PID.
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$HERE/.." && pwd)
REPEAT=${BENCH_REPEAT:-3}
SIZE_MIB=${BENCH_SIZE_MIB:-1024}
DELAY_MIB=${BENCH_DELAY_MIB:-256}
DELAYS=${BENCH_DELAYS:-"0 25"}
ENTRIES=${BENCH_ENTRIES:-100000}
TREE_FILES=${BENCH_TREE_FILES:-500}
OURS=${TARNWICK_FTP:-$REPO/build/tools/tarnwick-ftp}
STEP_TIMEOUT=600
PROXY_HOST=127.0.0.3
CASES=${*:-transfer list latency tree}

[ -x "$OURS" ] || { echo "no driver at $OURS (build first, or set TARNWICK_FTP)" >&2; exit 1; }
for t in ssh sftp curl lftp; do command -v "$t" >/dev/null || { echo "missing: $t" >&2; exit 1; }; done

WORK=$(mktemp -d /dev/shm/tarnwick-sftp-bench.XXXXXX 2>/dev/null || mktemp -d)
STATE=$WORK/state
PROXY_PID=
cleanup() {
  [ -n "$PROXY_PID" ] && kill "$PROXY_PID" 2>/dev/null
  "$REPO/tests/servers/sftp/stop-sshd.sh" "$STATE" >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$REPO/tests/servers/sftp/start-sshd.sh" "$STATE" || exit 1
while IFS='=' read -r k v; do printf -v "$k" '%s' "$v"; done < "$STATE/sftp.env"
HOMEDIR=$SFTP_HOME

# The client side: the test key, a known_hosts entry under an alias that holds for the
# proxy's address too, no agent.
mkdir -p "$WORK/client" "$WORK/down"
echo "sftp-bench $SFTP_HOST_KEY" > "$WORK/client/known_hosts"
cat > "$WORK/client/ssh_config" <<CFG
Host *
  HostKeyAlias sftp-bench
  UserKnownHostsFile $WORK/client/known_hosts
  GlobalKnownHostsFile /dev/null
  IdentityFile $SFTP_KEY
  IdentitiesOnly yes
  IdentityAgent none
  StrictHostKeyChecking yes
CFG
CFG=$WORK/client/ssh_config
FP=$(ssh-keygen -lf <(echo "$SFTP_HOST_KEY") -E sha256 | awk '{print $2}' | sed 's/^SHA256://')

measure() {  # command...: best wall time of REPEAT runs in T_SEC, or FAIL
  local best= i t0 t1
  for i in $(seq 1 "$REPEAT"); do
    t0=$(date +%s%N)
    if ! timeout "$STEP_TIMEOUT" bash -c '"$@"' _ "$@" >/dev/null 2>"$WORK/err.txt"; then
      T_SEC=FAIL
      echo "    failed: $1 ... ($(head -c 300 "$WORK/err.txt" | tr '\n' ' '))" >&2
      return 0
    fi
    t1=$(date +%s%N)
    if [ -z "$best" ] || [ $((t1 - t0)) -lt "$best" ]; then best=$((t1 - t0)); fi
  done
  T_SEC=$(awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }')
}
row() { printf '  %-34s %10s %10s %10s %10s %8s\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a+0 > 0 && b+0 > 0) printf "%.2f", a / b; else print "-" }'; }
header() { echo; echo "$1"; row "" tarnwick sftp curl lftp "t/sftp"; }

# The four clients, each given: host port.
url() { echo "sftp://$SFTP_USER@$1:$2"; }
ours() { "$OURS" --ssh-config "$CFG" "$@"; }
sftp_b() {  # host port batch-file
  sftp -q -F "$CFG" -P "$2" -b "$3" "$SFTP_USER@$1"
}
curl_sftp() { curl -sS --key "$SFTP_KEY" --pubkey "$SFTP_KEY.pub" --hostpubsha256 "$FP" "$@"; }
lftp_run() {  # host port commands
  lftp -c "set sftp:connect-program 'ssh -a -x -F $CFG'; set net:max-retries 1; open -u $SFTP_USER, sftp://$1:$2; $3"
}

# measure runs them in a shell of its own, under timeout.
export -f url ours sftp_b curl_sftp lftp_run
export CFG SFTP_USER SFTP_KEY FP OURS

start_proxy() {  # delay: the proxy in front of sshd, or nothing for 0
  HOST=127.0.0.1
  [ "$1" = 0 ] && return 0
  /usr/bin/python3 "$HERE/latency-proxy.py" "$1" "$PROXY_HOST" 127.0.0.1 "$SFTP_PORT" >"$WORK/proxy.log" 2>&1 &
  PROXY_PID=$!
  for _ in $(seq 1 50); do (exec 3<>"/dev/tcp/$PROXY_HOST/$SFTP_PORT") 2>/dev/null && break; sleep 0.1; done
  HOST=$PROXY_HOST
}
stop_proxy() { [ -n "$PROXY_PID" ] && kill "$PROXY_PID" 2>/dev/null; wait "$PROXY_PID" 2>/dev/null; PROXY_PID=; }

bench_transfer() {
  local d mib f
  for d in $DELAYS; do
    mib=$SIZE_MIB; [ "$d" = 0 ] || mib=$DELAY_MIB
    f=big-$mib.bin
    [ -f "$HOMEDIR/$f" ] || { head -c $((mib << 20)) /dev/urandom > "$HOMEDIR/$f"; chown "$SFTP_USER" "$HOMEDIR/$f"; }
    start_proxy "$d"
    header "$mib MiB download and upload, delay ${d} ms each way (s)"
    echo "get $f $WORK/down/s.bin" > "$WORK/get.batch"
    echo "put $HOMEDIR/$f upload/s.bin" > "$WORK/put.batch"
    measure ours get "$(url "$HOST" "$SFTP_PORT")/$f" "$WORK/down/t.bin"; local tg=$T_SEC
    measure sftp_b "$HOST" "$SFTP_PORT" "$WORK/get.batch"; local sg=$T_SEC
    measure curl_sftp -o "$WORK/down/c.bin" "$(url "$HOST" "$SFTP_PORT")/~/$f"; local cg=$T_SEC
    measure lftp_run "$HOST" "$SFTP_PORT" "get -e $f -o $WORK/down/l.bin"; local lg=$T_SEC
    row download "$tg" "$sg" "$cg" "$lg" "$(ratio "$tg" "$sg")"
    cmp -s "$WORK/down/t.bin" "$HOMEDIR/$f" || echo "    tarnwick's copy differs: its figure is void" >&2
    rm -f "$WORK"/down/*.bin
    measure ours put "$HOMEDIR/$f" "$(url "$HOST" "$SFTP_PORT")/upload/t.bin"; local tp=$T_SEC
    measure sftp_b "$HOST" "$SFTP_PORT" "$WORK/put.batch"; local sp=$T_SEC
    measure curl_sftp -T "$HOMEDIR/$f" "$(url "$HOST" "$SFTP_PORT")/~/upload/c.bin"; local cp=$T_SEC
    measure lftp_run "$HOST" "$SFTP_PORT" "put -e $HOMEDIR/$f -o upload/l.bin"; local lp=$T_SEC
    row upload "$tp" "$sp" "$cp" "$lp" "$(ratio "$tp" "$sp")"
    rm -f "$HOMEDIR"/upload/*.bin
    stop_proxy
  done
}

bench_list() {
  local dir=$HOMEDIR/many
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    /usr/bin/python3 -c "import sys,os
for i in range(int(sys.argv[2])): open(os.path.join(sys.argv[1], 'f%07d.txt' % i), 'w').close()" "$dir" "$ENTRIES"
    chown -R "$SFTP_USER" "$dir"
  fi
  start_proxy 0
  header "listing of $ENTRIES entries (s)"
  echo "ls -l many" > "$WORK/ls.batch"
  measure ours ls "$(url "$HOST" "$SFTP_PORT")/many/"; local t=$T_SEC
  measure sftp_b "$HOST" "$SFTP_PORT" "$WORK/ls.batch"; local s=$T_SEC
  measure curl_sftp -l "$(url "$HOST" "$SFTP_PORT")/~/many/"; local c=$T_SEC
  measure lftp_run "$HOST" "$SFTP_PORT" "cls -l many"; local l=$T_SEC
  row "ls" "$t" "$s" "$c" "$l" "$(ratio "$t" "$s")"
}

bench_latency() {
  local d i
  mkdir -p "$HOMEDIR/work"
  for i in 1 2 3 4 5; do mkdir -p "$HOMEDIR/work/d$i"; head -c 100000 /dev/urandom > "$HOMEDIR/work/d$i/f.bin"; done
  head -c 100000 /dev/urandom > "$WORK/up.bin"
  chown -R "$SFTP_USER" "$HOMEDIR/work"
  for d in $DELAYS; do
    start_proxy "$d"
    header "five folders listed, three downloads, one upload on one login, delay ${d} ms (s)"
    : > "$WORK/run.txt"; : > "$WORK/work.batch"
    for i in 1 2 3 4 5; do
      echo "ls $(url "$HOST" "$SFTP_PORT")/work/d$i/" >> "$WORK/run.txt"; echo "ls work/d$i" >> "$WORK/work.batch"
    done
    for i in 1 2 3; do
      echo "get $(url "$HOST" "$SFTP_PORT")/work/d$i/f.bin $WORK/down/f$i.bin" >> "$WORK/run.txt"
      echo "get work/d$i/f.bin $WORK/down/s$i.bin" >> "$WORK/work.batch"
    done
    echo "put $WORK/up.bin $(url "$HOST" "$SFTP_PORT")/upload/up.bin" >> "$WORK/run.txt"
    echo "put $WORK/up.bin upload/up.bin" >> "$WORK/work.batch"
    local lcmds="cls work/d1; cls work/d2; cls work/d3; cls work/d4; cls work/d5; get -e work/d1/f.bin -o $WORK/down/l1.bin; get -e work/d2/f.bin -o $WORK/down/l2.bin; get -e work/d3/f.bin -o $WORK/down/l3.bin; put -e $WORK/up.bin -o upload/up.bin"
    measure ours run "$WORK/run.txt"; local t=$T_SEC
    measure sftp_b "$HOST" "$SFTP_PORT" "$WORK/work.batch"; local s=$T_SEC
    measure lftp_run "$HOST" "$SFTP_PORT" "$lcmds"; local l=$T_SEC
    row "work" "$t" "$s" "-" "$l" "$(ratio "$t" "$s")"
    rm -f "$WORK"/down/*.bin
    stop_proxy
  done
}

bench_tree() {
  local i
  if [ ! -d "$HOMEDIR/tree" ]; then
    for i in $(seq 0 $((TREE_FILES - 1))); do
      mkdir -p "$HOMEDIR/tree/d$((i % 10))"
      head -c 10240 /dev/urandom > "$HOMEDIR/tree/d$((i % 10))/f$i.bin"
    done
    chown -R "$SFTP_USER" "$HOMEDIR/tree"
  fi
  start_proxy 0
  header "$TREE_FILES-file tree, get -r -P 4 (lftp: mirror -P 4; sftp: get -r, one at a time) (s)"
  echo "get -r tree $WORK/down/s" > "$WORK/tree.batch"
  measure bash -c 'rm -rf "$1" && "${@:2}"' _ "$WORK/down/t" "$OURS" --ssh-config "$CFG" get -r -P 4 \
    "$(url "$HOST" "$SFTP_PORT")/tree/" "$WORK/down/t"; local t=$T_SEC
  measure bash -c 'rm -rf "$1" && "${@:2}"' _ "$WORK/down/s" sftp -q -F "$CFG" -P "$SFTP_PORT" -b "$WORK/tree.batch" \
    "$SFTP_USER@$HOST"; local s=$T_SEC
  measure bash -c 'rm -rf "$1"; lftp -c "set sftp:connect-program \"ssh -a -x -F $2\"; open -u $3, sftp://$4:$5; mirror -P 4 tree $1"' \
    _ "$WORK/down/l" "$CFG" "$SFTP_USER" "$HOST" "$SFTP_PORT"; local l=$T_SEC
  row "get -r" "$t" "$s" "-" "$l" "$(ratio "$t" "$s")"
  [ "$(find "$WORK/down/t" -type f | wc -l)" = "$TREE_FILES" ] || echo "    tarnwick's tree is incomplete: its figure is void" >&2
}

echo "tarnwick-ftp: $OURS; $(ssh -V 2>&1); sshd on 127.0.0.1:$SFTP_PORT; repeat $REPEAT"
for c in $CASES; do
  case $c in
    transfer) bench_transfer ;;
    list) bench_list ;;
    latency) bench_latency ;;
    tree) bench_tree ;;
    *) echo "unknown case: $c" >&2; exit 2 ;;
  esac
done
