#!/usr/bin/python3
# The pyftpdlib test server: anonymous read-only, one user with a writable home, passive
# ports in a given range, AUTH TLS offered (not required) on the given certificate.
import logging
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer

host, port, lo, hi, anon, user, home, cert, key = sys.argv[1:10]
password = sys.stdin.readline().rstrip("\n")   # not on the command line, where ps shows it

auth = DummyAuthorizer()
auth.add_user(user, password, home, perm="elradfmwMT")
auth.add_anonymous(anon, perm="elr")

handler = TLS_FTPHandler
handler.certfile, handler.keyfile = cert, key
handler.tls_control_required = False
handler.tls_data_required = False
handler.authorizer = auth
handler.passive_ports = range(int(lo), int(hi) + 1)

server = FTPServer((host, int(port)), handler)
server.max_cons = 256


def stop(*_):
    server.close_all()
    sys.exit(0)


signal.signal(signal.SIGTERM, stop)
logging.basicConfig(level=logging.INFO, format="%(asctime)s %(message)s")
server.serve_forever(timeout=1.0)
