#!/usr/bin/python3
# Prints the first port of a block of COUNT consecutive TCP ports that are free on 127.0.0.1
# and ::1 right now. The block lies below the kernel's ephemeral range, so outgoing
# connections of the test run do not take ports the servers will listen on.
import errno
import random
import socket
import sys

count = int(sys.argv[1])
low, high = 20000, 32000
try:
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        eph = int(f.read().split()[0])
    high = min(high, eph - 1)
except (OSError, ValueError, IndexError):
    pass


def free(port):
    for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
        try:
            s = socket.socket(family, socket.SOCK_STREAM)
        except OSError:
            continue  # no IPv6 at all: nothing can conflict there
        try:
            s.bind((host, port))
        except OSError as e:
            if family == socket.AF_INET6 and e.errno == errno.EADDRNOTAVAIL:
                continue  # no ::1 on this host
            return False
        finally:
            s.close()
    return True


rng = random.SystemRandom()
for _ in range(60):
    base = rng.randrange(low, high - count)
    if all(free(p) for p in range(base, base + count)):
        print(base)
        sys.exit(0)
sys.stderr.write("no block of %d free ports found in %d-%d\n" % (count, low, high))
sys.exit(1)
