#!/usr/bin/python3
# A pyftpdlib server for the benchmarks: anonymous read and upload on one tree, quiet
# logging (a log line per command would slow the cycle benchmark), SIGTERM ends it.
#   pyftpd-bench.py HOST PORT PASV_LOW PASV_HIGH ROOT [CERT KEY]
# With CERT and KEY it also offers AUTH TLS (plain clients go on as before).
import logging
import signal
import sys
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

host, port, low, high, root = sys.argv[1:6]
warnings.simplefilter("ignore")          # write permission for anonymous is intended here
auth = DummyAuthorizer()
auth.add_anonymous(root, perm="elrwmT")   # T: MFMT, the times uploads give
handler = FTPHandler
if len(sys.argv) > 7:
    handler = TLS_FTPHandler
    handler.certfile, handler.keyfile = sys.argv[6], sys.argv[7]
    handler.tls_control_required = False
    handler.tls_data_required = False
handler.authorizer = auth
handler.passive_ports = range(int(low), int(high) + 1)
handler.banner = "bench server ready."
logging.basicConfig(level=logging.WARNING)
server = FTPServer((host, int(port)), handler)
server.max_cons = 256
signal.signal(signal.SIGTERM, lambda *a: (server.close_all(), sys.exit(0)))
server.serve_forever(timeout=1.0)
