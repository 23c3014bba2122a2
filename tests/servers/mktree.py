#!/usr/bin/python3
# Builds the fixture tree that every test server serves to anonymous users (the layout is
# listed in TestServers.h). Contents and times are fixed, so every run serves the same bytes.
import hashlib
import os
import sys

FIXED = 1686832496      # 2023-06-15 12:34:56 UTC
OLDER = 1546398245      # 2019-01-02 03:04:05 UTC


def pattern(n, seed):
    # Deterministic bytes that do not repeat within a file (SHA-256 in counter mode).
    out = bytearray()
    i = 0
    while len(out) < n:
        out += hashlib.sha256(b"%d:%d" % (seed, i)).digest()
        i += 1
    return bytes(out[:n])


def write(root, rel, data, mtime=FIXED):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, 0o644)
    os.utime(path, (mtime, mtime))


def main():
    root = sys.argv[1]
    os.makedirs(root, exist_ok=True)
    write(root, "readme.txt", b"Tarnwick test server: anonymous read-only tree.\n")
    write(root, "empty.bin", b"")
    write(root, "one.bin", b"1")
    write(root, "k1023.bin", pattern(1023, 1023))
    write(root, "k1024.bin", pattern(1024, 1024))
    write(root, "file with space.txt", b"a name with spaces\n", OLDER)
    write(root, "caf\u00e9-\u00fc.txt", "UTF-8 name: caf\u00e9-\u00fc\n".encode())
    write(root, ".hidden", b"a dot file\n")
    # 3 MiB: one block repeated would compress and hide offset bugs, so vary it per MiB.
    write(root, "pub/blob.bin", b"".join(pattern(1 << 20, s) for s in (7, 8, 9)))
    write(root, "pub/docs/guide.txt", b"pub/docs/guide.txt\n")
    write(root, "pub/incoming/readme.txt", b"pub/incoming/readme.txt\n")
    write(root, "src/docs/api.txt", b"src/docs/api.txt\n")
    write(root, "dir with space/inner.txt", b"inside a directory with a space\n")
    os.makedirs(os.path.join(root, "empty"), exist_ok=True)
    many = os.path.join(root, "many")
    os.makedirs(many, exist_ok=True)
    for i in range(10000):
        name = "f%05d.txt" % i
        p = os.path.join(many, name)
        with open(p, "wb") as f:
            f.write(name.encode() + b"\n")
        os.chmod(p, 0o644)
        os.utime(p, (FIXED, FIXED))
    for link, target in (("link-to-readme", "readme.txt"), ("link-to-pub", "pub")):
        p = os.path.join(root, link)
        if os.path.lexists(p):
            os.unlink(p)
        os.symlink(target, p)
        os.utime(p, (FIXED, FIXED), follow_symlinks=False)
    # Directories last, deepest first, so adding their entries does not move their times.
    for dirpath, _dirs, _files in sorted(os.walk(root), key=lambda t: -t[0].count(os.sep)):
        os.chmod(dirpath, 0o755)
        os.utime(dirpath, (FIXED, FIXED))


if __name__ == "__main__":
    main()
