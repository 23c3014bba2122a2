#!/usr/bin/python3
# The aioftp test server: anonymous read-only, one user with a writable home, passive
# ports in a given range. It offers no TLS.
#
#   aioftp-server.py HOST PORT PASV_LO PASV_HI ANON_ROOT USER HOME   (password on stdin)
import asyncio
import logging
import signal
import sys

import aioftp

host, port, lo, hi, anon, user, home = sys.argv[1:8]
password = sys.stdin.readline().rstrip("\n")   # not on the command line, where ps shows it

users = [
    aioftp.User(user, password, base_path=home, permissions=[aioftp.Permission("/", readable=True, writable=True)]),
    aioftp.User(base_path=anon, permissions=[aioftp.Permission("/", readable=True, writable=False)]),
]


async def main():
    server = aioftp.Server(users, data_ports=range(int(lo), int(hi) + 1), maximum_connections=256)
    stop = asyncio.Event()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set)
    await server.start(host, int(port))
    await stop.wait()
    await server.close()


logging.basicConfig(level=logging.INFO, format="%(asctime)s %(message)s")
asyncio.run(main())
