#!/usr/bin/python3
# A stand-in for "ssh ... -s sftp" in the session's tests: speaks SFTP version 3 on its
# standard input and output, serving the files of FAKE_SFTP_ROOT, and makes one fault that
# real servers won't (FAKE_SFTP_FAULT):
#   unknown-id   the first READ is answered with a STATUS for a request never made
#   cut-read     the connection ends after the first READ's data
#   short-file   FSTAT gives a size 100 bytes larger than the file: the data ends early
#   long-file    FSTAT gives a size 100 bytes smaller than the file: more data comes
#   stall-read   READ is never answered
#   small-limits limits@openssh.com announces reads of at most 10000 bytes; a larger READ fails
# "ssh -G" (the session's look at ssh's configuration) prints a known_hosts file name.
import os
import struct
import sys
import time

if "-G" in sys.argv:
    print("userknownhostsfile /dev/null")
    sys.exit(0)

ROOT = os.environ["FAKE_SFTP_ROOT"]
FAULT = os.environ.get("FAKE_SFTP_FAULT", "")
inp = sys.stdin.buffer
out = sys.stdout.buffer


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = inp.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


def send(ptype, payload):
    out.write(struct.pack(">IB", len(payload) + 1, ptype) + payload)
    out.flush()


def string(b):
    return struct.pack(">I", len(b)) + b


def status(rid, code, msg=b""):
    send(101, struct.pack(">II", rid, code) + string(msg) + string(b""))


def attrs(size, directory=False):
    mode = 0o40755 if directory else 0o100644
    return struct.pack(">IQII", 0x1 | 0x4 | 0x8, size, mode, 0) + struct.pack(">I", 1700000000)


class Buf:
    def __init__(self, b):
        self.b, self.at = b, 0

    def u32(self):
        v = struct.unpack_from(">I", self.b, self.at)[0]
        self.at += 4
        return v

    def u64(self):
        v = struct.unpack_from(">Q", self.b, self.at)[0]
        self.at += 8
        return v

    def s(self):
        n = self.u32()
        v = self.b[self.at:self.at + n]
        self.at += n
        return v


handles = {}
reads = 0
while True:
    length = struct.unpack(">I", read_exact(4))[0]
    body = read_exact(length)
    ptype, p = body[0], Buf(body[1:])
    if ptype == 1:  # INIT
        ext = string(b"limits@openssh.com") + string(b"1") if FAULT == "small-limits" else b""
        send(2, struct.pack(">I", 3) + ext)
        continue
    rid = p.u32()
    if ptype == 16:  # REALPATH
        send(104, struct.pack(">II", rid, 1) + string(b"/fake") + string(b"/fake") + struct.pack(">I", 0))
    elif ptype == 3:  # OPEN
        path = os.path.join(ROOT, p.s().decode())
        if not os.path.isfile(path):
            status(rid, 2, b"No such file")
            continue
        h = str(len(handles)).encode()
        handles[h] = path
        send(102, struct.pack(">I", rid) + string(h))
    elif ptype == 8:  # FSTAT
        size = os.path.getsize(handles[p.s()])
        size += {"short-file": 100, "long-file": -100}.get(FAULT, 0)
        send(105, struct.pack(">I", rid) + attrs(size))
    elif ptype == 200 and FAULT == "small-limits" and p.s() == b"limits@openssh.com":
        # packet, read and write lengths, open handles (0: no limit)
        send(201, struct.pack(">IQQQQ", rid, 11024, 10000, 10000, 0))
    elif ptype == 5:  # READ
        h, offset, n = p.s(), p.u64(), p.u32()
        reads += 1
        if FAULT == "small-limits" and n > 10000:
            status(rid, 4, b"read longer than the announced limit")
            continue
        if FAULT == "stall-read":
            continue
        if FAULT == "unknown-id" and reads == 1:
            status(rid + 1000, 0)
            continue
        with open(handles[h], "rb") as f:
            f.seek(offset)
            data = f.read(n)
        if not data:
            status(rid, 1, b"EOF")
        else:
            send(103, struct.pack(">I", rid) + string(data))
        if FAULT == "cut-read":
            time.sleep(0.05)
            sys.exit(0)
    elif ptype == 4:  # CLOSE
        handles.pop(p.s(), None)
        status(rid, 0)
    else:
        status(rid, 8, b"Operation unsupported")
