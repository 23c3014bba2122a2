#!/usr/bin/python3
# The twisted test server: anonymous read-only, one user with a writable home (HOME_PARENT/USER),
# passive ports in a given range. It offers no TLS.
#
#   twisted-server.py HOST PORT PASV_LO PASV_HI ANON_ROOT USER HOME_PARENT   (password on stdin)
import signal
import sys

from twisted.cred.checkers import AllowAnonymousAccess, InMemoryUsernamePasswordDatabaseDontUse
from twisted.cred.portal import Portal
from twisted.internet import reactor
from twisted.protocols.ftp import FTPFactory, FTPRealm
from twisted.python import log

host, port, lo, hi, anon, user, homes = sys.argv[1:8]
password = sys.stdin.readline().rstrip("\n")   # not on the command line, where ps shows it

checker = InMemoryUsernamePasswordDatabaseDontUse()
checker.addUser(user, password)   # compared with the names as the server decoded them
portal = Portal(FTPRealm(anon, homes), [checker, AllowAnonymousAccess()])
factory = FTPFactory(portal)
factory.allowAnonymous = True
factory.passivePortRange = range(int(lo), int(hi) + 1)

log.startLogging(sys.stdout)
reactor.listenTCP(int(port), factory, interface=host)
signal.signal(signal.SIGTERM, lambda *_: reactor.callFromThread(reactor.stop))
reactor.run(installSignalHandlers=False)
