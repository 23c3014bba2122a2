#!/usr/bin/python3
# Smoke check of one running test server, so a broken server shows up as its own failure:
# anonymous LIST and RETR (compared with the local tree), the user's STOR/RETR/DELE, and,
# on servers that offer it, FTPS with the certificate verified and the data connections
# resuming the control connection's TLS session.
#
#   smoke.py ENV_FILE NAME        NAME: one of SERVERS in ENV_FILE
import ftplib
import io
import os
import socket
import ssl
import sys
import uuid

TIMEOUT = 15
# Replies and listings are read as Latin-1: other tests running beside this one put names
# that are not UTF-8 into the shared homes, and the checks here look at ASCII names only.
NAMES = "latin-1"


def read_env(path):
    env = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if "=" in line and not line.startswith("#"):
                k, v = line.split("=", 1)
                env[k] = v
    return env


class ReuseFTP(ftplib.FTP_TLS):
    # Data connections resume the control connection's TLS session; vsftpd and proftpd
    # refuse them otherwise.
    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        if self._prot_p:
            conn = self.context.wrap_socket(conn, server_hostname=self.host, session=self.sock.session)
        return conn, size


def check(cond, what):
    if not cond:
        raise AssertionError(what)
    print("  ok  " + what)


def anon_plain(host, port, root):
    f = ftplib.FTP(timeout=TIMEOUT, encoding=NAMES)
    f.connect(host, port)
    f.login()
    lines = []
    f.retrlines("LIST", lines.append)
    check(any(l.endswith(" pub") for l in lines), "anonymous LIST shows pub")
    try:
        names = f.nlst()
        check("readme.txt" in [os.path.basename(n) for n in names], "anonymous NLST lists readme.txt")
    except ftplib.error_perm as e:   # aioftp has no NLST, twisted none without a path
        print("  --  NLST refused: %s" % e)
    buf = io.BytesIO()
    f.retrbinary("RETR pub/blob.bin", buf.write)
    with open(os.path.join(root, "pub", "blob.bin"), "rb") as local:
        check(buf.getvalue() == local.read(), "anonymous RETR pub/blob.bin matches the tree")
    try:
        f.storbinary("STOR smoke-anon.txt", io.BytesIO(b"x"))
        check(False, "anonymous STOR is refused")
    except (ftplib.error_perm, ftplib.error_temp):   # npm ftpd refuses with 426
        check(True, "anonymous STOR is refused")
    f.quit()


def user_session(f, home, tag):
    name = "smoke-%s-%s.bin" % (tag, uuid.uuid4().hex[:8])
    data = os.urandom(70000)
    f.storbinary("STOR " + name, io.BytesIO(data))
    with open(os.path.join(home, name), "rb") as local:
        check(local.read() == data, "user STOR lands in the home (%s)" % tag)
    buf = io.BytesIO()
    f.retrbinary("RETR " + name, buf.write)
    check(buf.getvalue() == data, "user RETR returns what was stored (%s)" % tag)
    f.delete(name)
    check(not os.path.exists(os.path.join(home, name)), "user DELE removes it (%s)" % tag)


def user_plain(host, port, env, home):
    f = ftplib.FTP(timeout=TIMEOUT, encoding=NAMES)
    f.connect(host, port)
    f.login(env["FTP_USER"], env["FTP_PASS"])
    user_session(f, home, "plain")
    f.quit()
    f = ftplib.FTP(timeout=TIMEOUT, encoding=NAMES)
    f.connect(host, port)
    try:
        f.login(env["FTP_USER"], env["FTP_PASS"] + "-wrong")
        check(False, "a wrong password is refused")
    except ftplib.error_perm:
        check(True, "a wrong password is refused")
    f.close()


def tls_context(cafile):
    ctx = ssl.create_default_context(cafile=cafile)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    return ctx


def user_tls(host, port, env, home, tag):
    f = ReuseFTP(context=tls_context(env["FTP_CA"]), timeout=TIMEOUT, encoding=NAMES)
    f.connect(host, port)
    f.auth()
    f.login(env["FTP_USER"], env["FTP_PASS"])
    f.prot_p()
    lines = []
    f.retrlines("LIST", lines.append)
    check(any("existing.txt" in l for l in lines), "FTPS LIST of the home (%s, %s)" % (tag, f.sock.version()))
    user_session(f, home, tag)
    f.quit()


def plain_refused(host, port, env):
    f = ftplib.FTP(timeout=TIMEOUT, encoding=NAMES)
    f.connect(host, port)
    try:
        f.login(env["FTP_USER"], env["FTP_PASS"])
        check(False, "plain login is refused where TLS is required")
    except (ftplib.error_perm, ftplib.error_temp):
        check(True, "plain login is refused where TLS is required")
    f.close()
    f = ReuseFTP(context=tls_context(env["FTP_CA"]), timeout=TIMEOUT, encoding=NAMES)
    f.connect(host, port)
    f.auth()
    f.login(env["FTP_USER"], env["FTP_PASS"])
    try:
        f.retrlines("LIST", lambda _l: None)   # still PROT C
        check(False, "a clear data connection is refused where TLS is required")
    except (ftplib.error_perm, ftplib.error_temp):
        check(True, "a clear data connection is refused where TLS is required")
    f.close()


def main():
    env = read_env(sys.argv[1])
    name = sys.argv[2]
    key = name.replace("-", "").upper()
    host, port = env[key + "_HOST"], int(env[key + "_PORT"])
    anon, home = env[key + "_ANON_ROOT"], env[key + "_USER_HOME"]
    print("%s on %s port %d" % (name, host, port))
    anon_plain(host, port, anon)
    user_plain(host, port, env, home)
    if env[key + "_TLS"] == "1":
        user_tls(host, port, env, home, "tls")
    if key + "_TLSREQ_PORT" in env:
        p = int(env[key + "_TLSREQ_PORT"])
        print("%s, TLS required, on port %d" % (name, p))
        plain_refused(host, p, env)
        user_tls(host, p, env, home, "tlsreq")
    if name == "vsftpd" and "VSFTPD6_PORT" in env:
        p6 = int(env["VSFTPD6_PORT"])
        print("vsftpd on ::1 port %d" % p6)
        f = ftplib.FTP(timeout=TIMEOUT, encoding=NAMES)
        f.connect(env["VSFTPD6_HOST"], p6)
        check(f.sock.family == socket.AF_INET6, "connected over IPv6")
        f.login()
        check("readme.txt" in f.nlst(), "anonymous NLST over IPv6 (EPSV)")
        f.quit()
    if name == "pyftpdlib":
        p = int(env["PYFTPDLIB_OTHERCERT_PORT"])
        print("pyftpdlib with another certificate on port %d" % p)
        f = ftplib.FTP_TLS(context=tls_context(env["FTP_CA"]), timeout=TIMEOUT, encoding=NAMES)
        f.connect(host, p)
        try:
            f.auth()
            check(False, "the other certificate fails verification against FTP_CA")
        except ssl.SSLCertVerificationError:
            check(True, "the other certificate fails verification against FTP_CA")
        f.close()
        f = ftplib.FTP_TLS(context=tls_context(env["FTP_OTHER_CERT"]), timeout=TIMEOUT, encoding=NAMES)
        f.connect(host, p)
        f.auth()
        f.login()
        check("readme.txt" in f.nlst(), "it verifies against FTP_OTHER_CERT")
        f.quit()
    print("%s: all checks passed" % name)


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # one clear line for the ctest log
        print("FAILED: %s: %s" % (type(e).__name__, e))
        sys.exit(1)
