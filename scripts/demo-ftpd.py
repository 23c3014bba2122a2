#!/usr/bin/python3
# The demo FTP server: anonymous users read a small sample tree and may upload into its
# "incoming" folder; AUTH TLS is offered on the given certificate.
#
#   demo-ftpd.py HOST PORT ROOT CERT KEY
import logging
import os
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer

host, port, root, cert, key = sys.argv[1:6]

auth = DummyAuthorizer()
auth.add_anonymous(root, perm="elr")
auth.override_perm("anonymous", os.path.join(root, "incoming"), perm="elradfmw", recursive=True)

handler = TLS_FTPHandler
handler.certfile, handler.keyfile = cert, key
# DEMO_RATE (bytes per second, each data connection) slows transfers down, so that a
# picture can show files on their way.
rate = int(os.environ.get("DEMO_RATE", "0") or 0)
if rate > 0:
    from pyftpdlib.handlers import TLS_DTPHandler, ThrottledDTPHandler

    class ThrottledTlsDtp(ThrottledDTPHandler, TLS_DTPHandler):
        read_limit = rate
        write_limit = rate

    handler.dtp_handler = ThrottledTlsDtp
    handler.use_sendfile = False
handler.tls_control_required = False
handler.tls_data_required = False
handler.authorizer = auth
handler.banner = "Tarnwick demo server ready."

server = FTPServer((host, int(port)), handler)
server.max_cons = 32


def stop(*_):
    server.close_all()
    sys.exit(0)


signal.signal(signal.SIGTERM, stop)
logging.basicConfig(level=logging.INFO, format="%(asctime)s %(message)s")
server.serve_forever(timeout=1.0)
