#!/bin/bash
# Installs the Debian 12 packages that building, testing, the demo and the window need,
# when any is missing. Runs "apt-get update" at most once, and only when something is
# missing. Uses sudo when not run as root.
#
#   scripts/deps.sh            install what is missing
#   scripts/deps.sh --check    only list what is missing (exit 1 if anything is)
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ qt6-base-dev libasio-dev libssl-dev libgtest-dev libgmock-dev pkg-config
  # the X connection's window properties (direct saves of files dragged out of the list)
  libxcb1-dev
  # passwords kept in the system keyring
  qtkeychain-qt6-dev
  # the code page of server names that are not UTF-8, guessed
  libuchardet-dev
  # real FTP servers of the tests and the demo (pure-ftpd and proftpd are unpacked from
  # their packages at test time; the four libraries are what the unpacked proftpd needs)
  vsftpd python3-pyftpdlib python3-openssl openssl curl lftp procps
  libhiredis0.14 libmemcached11 libmemcachedutil2 libpcre2-posix3
  # twisted's and aioftp's FTP servers (inetutils ftpd is unpacked at test time too: its
  # package would remove vsftpd)
  python3-twisted python3-aioftp
  # sftp://: OpenSSH's ssh carries the SFTP sessions; the tests' sshd is unpacked from
  # openssh-server at test time (installing it would start the machine's sshd), and
  # ProFTPD's mod_sftp from proftpd-mod-crypto; the last two are libraries they need
  openssh-client libwrap0 libsodium23
  # the window without a desktop: Xvfb, screenshots, fonts
  xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core
  # the fuzz build
  clang libclang-rt-14-dev
  # the disk benchmark's slow target: a loop device with a synchronous ext4 on it
  util-linux mount e2fsprogs
)

missing=()
for p in "${PACKAGES[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
# node and npm run the test servers that come from npm (installed at test time into the
# build tree); a machine that has both from elsewhere keeps them.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if [ "${1:-}" = --check ]; then
  if [ "${#missing[@]}" -gt 0 ]; then echo "missing: ${missing[*]}"; exit 1; fi
  echo "all packages present"
  exit 0
fi
[ "${#missing[@]}" -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "deps.sh: these packages are missing and installing them needs root (no sudo here):" >&2
    echo "  ${missing[*]}" >&2
    exit 1
  fi
  SUDO=(sudo)
fi

echo "deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive

# vsftpd's maintainer script would start the packaged daemon on port 21. Where no
# policy-rc.d forbids service starts, put one in place for the duration of the install,
# and afterwards leave the freshly installed unit disabled; the tests run their own
# instances on high ports. A vsftpd that was installed before is left as it was.
new_vsftpd=0
for p in "${missing[@]}"; do [ "$p" = vsftpd ] && new_vsftpd=1; done
policy=/usr/sbin/policy-rc.d
own_policy=0
cleanup() {
  if [ "$own_policy" -eq 1 ]; then "${SUDO[@]}" rm -f "$policy"; fi
}
trap cleanup EXIT
if [ "$new_vsftpd" -eq 1 ] && [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Written by Tarnwick scripts/deps.sh while installing; removed afterwards.\nexit 101\n' |
    "${SUDO[@]}" tee "$policy" >/dev/null
  "${SUDO[@]}" chmod 755 "$policy"
  own_policy=1
fi

"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"

if [ "$new_vsftpd" -eq 1 ] && command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
  "${SUDO[@]}" systemctl disable --now vsftpd.service >/dev/null 2>&1 || true
fi
cleanup
own_policy=0

still=()
for p in "${missing[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then still+=("$p"); fi
done
if [ "${#still[@]}" -gt 0 ]; then
  echo "deps.sh: still missing after install: ${still[*]}" >&2
  exit 1
fi
