#!/bin/bash
# Builds Tarnwick Client and runs the whole test suite, the real FTP servers on loopback
# included, under the machine's TLS settings and again under each of tests/tls/*.cnf; then builds the libraries again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the unit tests under them: the transfer paths
# against the fake server and the command-line driver (a child process, built with the
# sanitizers too) among them. Installs missing
# Debian packages first. Exits non-zero when anything fails.
#
#   ./run-tests.sh
#
# The test servers need root (a system user, a mount namespace): run as root, or as a
# user who may sudo (asked once, before the tests start). CI=true turns warnings into errors.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")" || exit 1

jobs=$(nproc 2>/dev/null || echo 2)
config=(-G Ninja)
[ "${CI:-}" = true ] && config+=(-DTARNWICK_WERROR=ON)

step() { printf '\n==== %s\n' "$*"; }

scripts/deps.sh || exit 1

# Servers of an interrupted run are stopped whatever happens (ctest's cleanup fixture
# does not run when ctest itself is interrupted).
trap 'tests/servers/stop-servers.sh build/test-servers >/dev/null 2>&1 || true' EXIT
trap 'exit 130' INT TERM

step "configure and build (build/)"
cmake -S . -B build "${config[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
cmake --build build -j "$jobs" || exit 1

if [ "$(id -u)" -ne 0 ]; then
  step "the test servers run as root: sudo"
  sudo -v || { echo "run-tests.sh: the real-server tests need root or sudo" >&2; exit 1; }
fi

rm -f build/ctest.log build/ctest-tls-*.log build-asan/ctest.log
step "all tests (build/)"
ctest --test-dir build --output-on-failure -j "$jobs" 2>&1 | tee build/ctest.log
main_rc=${PIPESTATUS[0]}

# Every program that uses OpenSSL reads the system's TLS settings (openssl.cnf), and
# machines differ there. The suite runs again under each file of tests/tls/: OpenSSL's own
# defaults, a group list with P-384 first, and a strict policy.
tls_rc=0
for conf in tests/tls/*.cnf; do
  name=$(basename "$conf" .cnf)
  step "all tests under the TLS settings of $conf (build/)"
  OPENSSL_CONF="$PWD/$conf" ctest --test-dir build --output-on-failure -j "$jobs" 2>&1 | tee "build/ctest-tls-$name.log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || tls_rc=1
done

step "configure and build with ASan + UBSan (build-asan/)"
asan_rc=0
if cmake -S . -B build-asan "${config[@]}" -DCMAKE_BUILD_TYPE=Debug \
     -DTARNWICK_SANITIZE=ON -DTARNWICK_GUI=OFF &&
   cmake --build build-asan -j "$jobs"; then
  step "unit tests under ASan + UBSan (build-asan/)"
  # A report exits 86, so a driver run that is expected to fail (status 1) cannot pass
  # for one that the sanitizers stopped.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:exitcode=86} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:exitcode=86} \
    ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs" 2>&1 | tee build-asan/ctest.log
  asan_rc=${PIPESTATUS[0]}
else
  asan_rc=1
fi

# ctest's summary of a run: "N% tests passed, F tests failed out of T".
counts() {
  sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$1" 2>/dev/null | tail -n 1
}
passed=0 failed=0
for log in build/ctest.log build/ctest-tls-*.log build-asan/ctest.log; do
  read -r f t <<<"$(counts "$log")"
  [ -n "${t:-}" ] && passed=$((passed + t - f)) failed=$((failed + f))
done
[ "$main_rc" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1    # a run that broke before its summary
[ "$asan_rc" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1
[ "$tls_rc" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1

step "result"
[ "$main_rc" -eq 0 ] && echo "all tests: passed" || echo "all tests: FAILED"
[ "$tls_rc" -eq 0 ] && echo "all tests under tests/tls/*.cnf: passed" || echo "all tests under tests/tls/*.cnf: FAILED"
[ "$asan_rc" -eq 0 ] && echo "unit tests under sanitizers: passed" || echo "unit tests under sanitizers: FAILED"
echo "tests: $passed passed, $failed failed"
[ "$main_rc" -eq 0 ] && [ "$tls_rc" -eq 0 ] && [ "$asan_rc" -eq 0 ]
