// The ftp-srv test server, run as the test user: anonymous read-only (the tree belongs to
// root), one user with a writable home, passive
// ports in a given range, and AUTH TLS on the given certificate when one is given.
// The test run gives none: ftp-srv answers AUTH TLS with 234 before it turns the
// connection to TLS, so a client's handshake that comes quickly is read as a command.
//
//   node ftp-srv-server.js HOST PORT PASV_LO PASV_HI ANON_ROOT USER HOME [CERT KEY]   (password on stdin)
'use strict';
const fs = require('fs');
const { FtpSrv, FileSystem } = require('ftp-srv');

const [host, port, lo, hi, anon, user, home, cert, key] = process.argv.slice(2);
const password = fs.readFileSync(0, 'utf8').split('\n')[0];   // not on the command line, where ps shows it

const server = new FtpSrv({
  url: `ftp://${host}:${port}`,
  pasv_url: host,
  pasv_min: Number(lo),
  pasv_max: Number(hi),
  anonymous: true,
  greeting: 'Tarnwick test ftp-srv',
  tls: cert ? { cert: fs.readFileSync(cert), key: fs.readFileSync(key) } : false,
});

server.on('login', ({ connection, username, password: given }, resolve, reject) => {
  if (username === 'anonymous') {
    resolve({ fs: new FileSystem(connection, { root: anon, cwd: '/' }) });
  } else if (username === user && given === password) {
    resolve({ fs: new FileSystem(connection, { root: home, cwd: '/' }) });
  } else {
    reject(new Error('Login incorrect.'));
  }
});

process.on('SIGTERM', () => server.close().then(() => process.exit(0)));
server.listen().then(() => console.log(`listening on ${host}:${port}`));
