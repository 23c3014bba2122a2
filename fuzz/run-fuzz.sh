#!/bin/sh
# Build the libFuzzer targets with clang, ASan and UBSan, then run each for a bounded time.
#   fuzz/run-fuzz.sh [SECONDS]      (default 30 per target; FUZZ_BUILD_DIR overrides build-fuzz/)
# New inputs go to a working corpus in the build directory; the seeds in fuzz/corpus/ are
# only read. A crash leaves crash-* beside the working corpus and makes the script fail.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-30}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DTARNWICK_FUZZ=ON -DTARNWICK_SANITIZE=ON \
    -DTARNWICK_GUI=OFF -DTARNWICK_TESTS=OFF >/dev/null
targets=$(cut -d' ' -f1 "$build/fuzz/targets.txt")
# shellcheck disable=SC2086
ninja -C "$build" -j8 $targets

status=0
while read -r name seeds; do
    work="$build/fuzz/work/$name"
    mkdir -p "$work"
    [ -d "$seeds" ] || seeds=
    echo "== $name: ${seconds}s"
    # shellcheck disable=SC2086
    if ! (cd "$work" && "$build/fuzz/$name" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 \
            -max_len=4096 -print_final_stats=1 "$work" $seeds); then
        echo "!! $name failed; reproducer in $work" >&2
        status=1
    fi
done < "$build/fuzz/targets.txt"
exit $status
