#!/bin/sh
# Stand-in for tarnwick-ftp built on curl, to check the benchmark harness itself:
#   TARNWICK_FTP=bench/stub-tarnwick-ftp.sh bench/run-bench.sh
# ls prints the raw LIST lines (one per entry), get and put move the bytes.
set -eu
case ${1:-} in
  ls)  exec curl -sS "$2" ;;
  get) exec curl -sS -o "$3" "$2" ;;
  put) exec curl -sS -T "$2" "$3" ;;
  *)   echo "usage: $0 ls URL | get URL LOCAL | put LOCAL URL" >&2; exit 2 ;;
esac
