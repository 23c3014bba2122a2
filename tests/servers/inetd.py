#!/usr/bin/python3
# Serves a program that speaks on its standard input and output, one process per
# connection, as inetd does: for inetutils ftpd, which has no option for its port.
#
#   inetd.py HOST PORT PROGRAM [ARGS...]
import os
import signal
import socket
import sys

host, port, argv = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
signal.signal(signal.SIGCHLD, signal.SIG_IGN)   # sessions are reaped by the kernel
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind((host, port))
listener.listen(128)
while True:
    try:
        conn, _ = listener.accept()
    except InterruptedError:
        continue
    if os.fork() == 0:
        listener.close()
        os.dup2(conn.fileno(), 0)
        os.dup2(conn.fileno(), 1)
        conn.close()
        signal.signal(signal.SIGCHLD, signal.SIG_DFL)
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        os.execv(argv[0], argv)
    conn.close()
