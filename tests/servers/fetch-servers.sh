#!/bin/bash
# Fetches the test servers that are not installed as Debian packages, into PKG_DIR (kept
# between runs, so a rebuild does not download them again):
#   PKG_DIR/pure-ftpd, PKG_DIR/proftpd, PKG_DIR/inetutils   unpacked from their Debian
#       packages with apt-get download + dpkg-deb -x (installing any of them would remove
#       vsftpd: each of these packages conflicts with the others)
#   PKG_DIR/npm/node_modules   ftp-srv and ftpd from npm (tests/servers/npm/package.json)
#
#   TARNWICK_PKG_DIR=PKG_DIR fetch-servers.sh      (start-servers.sh and the benchmarks call it)
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PKG=${TARNWICK_PKG_DIR:?TARNWICK_PKG_DIR names the folder for the packages}
log() { printf 'fetch-servers: %s\n' "$*" >&2; }
die() { log "$*"; exit 1; }

# Debian package:folder below $PKG
DEBS=(pure-ftpd:pure-ftpd pure-ftpd-common:pure-ftpd proftpd-core:proftpd proftpd-mod-crypto:proftpd
      inetutils-ftpd:inetutils)
fetch_pkgs() {
  local want=("$PKG/pure-ftpd/usr/sbin/pure-ftpd" "$PKG/proftpd/usr/sbin/proftpd"
              "$PKG/proftpd/usr/lib/proftpd/mod_tls.so" "$PKG/inetutils/usr/sbin/ftpd")
  local f missing=0 d
  for f in "${want[@]}"; do [ -x "$f" ] || [ -f "$f" ] || missing=1; done
  if [ "$missing" -eq 1 ]; then
    log "fetching the pure-ftpd, proftpd and inetutils ftpd packages into $PKG"
    rm -rf "$PKG/pure-ftpd" "$PKG/proftpd" "$PKG/inetutils"
    mkdir -p "$PKG/debs"
    # apt drops to _apt for the download when it can write there
    if id _apt >/dev/null 2>&1; then chown _apt "$PKG/debs" 2>/dev/null || true; fi
    local debs=() have=1
    for d in "${DEBS[@]}"; do
      debs+=("${d%%:*}")
      ls "$PKG/debs/${d%%:*}"_*.deb >/dev/null 2>&1 || have=0
    done
    if [ "$have" -eq 0 ]; then
      if ! (cd "$PKG/debs" && apt-get download -q "${debs[@]}") >&2; then
        # Images often ship without package lists: fetch them once and try again.
        log "apt-get download failed; updating the package lists once"
        apt-get update -q >&2 || true
        (cd "$PKG/debs" && apt-get download -q "${debs[@]}") >&2 \
          || die "apt-get download of ${debs[*]} failed"
      fi
    fi
    for d in "${DEBS[@]}"; do
      dpkg-deb -x "$(ls "$PKG/debs/${d%%:*}"_*.deb | head -1)" "$PKG/${d#*:}"
    done
  fi
  for f in "${want[@]}"; do
    if ldd "$f" 2>/dev/null | grep -q 'not found'; then
      ldd "$f" | grep 'not found' >&2
      die "$f lacks shared libraries (scripts/deps.sh installs them)"
    fi
  done
}

fetch_npm() {
  command -v node >/dev/null && command -v npm >/dev/null \
    || die "node and npm are needed for the ftp-srv and ftpd servers (scripts/deps.sh installs them)"
  if ! cmp -s "$HERE/npm/package.json" "$PKG/npm/package.json" \
     || [ ! -f "$PKG/npm/node_modules/ftp-srv/package.json" ] || [ ! -f "$PKG/npm/node_modules/ftpd/package.json" ]; then
    log "installing the npm servers into $PKG/npm"
    rm -rf "$PKG/npm"
    mkdir -p "$PKG/npm"
    cp "$HERE/npm/package.json" "$PKG/npm/package.json"
    # --ignore-scripts: no package's own install step runs (none of the servers needs one)
    (cd "$PKG/npm" && npm install -q --no-package-lock --ignore-scripts --no-audit --no-fund --omit=dev) >&2 \
      || { rm -rf "$PKG/npm"; die "npm install of the ftp-srv and ftpd servers failed"; }
  fi
}

fetch_pkgs
fetch_npm
