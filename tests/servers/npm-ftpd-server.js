// The npm "ftpd" test server, run as the test user: anonymous read-only (the tree belongs
// to root), one user with a writable home, passive ports in a given range. It offers no TLS.
//
//   node npm-ftpd-server.js HOST PORT PASV_LO PASV_HI ANON_ROOT USER HOME   (password on stdin)
'use strict';
const fs = require('fs');
const ftpd = require('ftpd');

const [host, port, lo, hi, anon, user, home] = process.argv.slice(2);
const password = fs.readFileSync(0, 'utf8').split('\n')[0];   // not on the command line, where ps shows it
const anonymous = (name) => name === 'anonymous' || name === 'ftp';

const server = new ftpd.FtpServer(host, {
  getInitialCwd: () => '/',
  getRoot: (connection, callback) => callback(null, anonymous(connection.username) ? anon : home),
  pasvPortRangeStart: Number(lo),
  pasvPortRangeEnd: Number(hi),
  useWriteFile: false,
  useReadFile: false,
});

server.on('error', (error) => console.log('server error:', error));
server.on('client:connected', (connection) => {
  let name = null;
  connection.on('command:user', (given, success, failure) => {
    name = given;
    if (given) success(); else failure();
  });
  connection.on('command:pass', (given, success, failure) => {
    if (anonymous(name) || (name === user && given === password)) success(name); else failure();
  });
});

process.on('SIGTERM', () => process.exit(0));
server.listen(Number(port));
console.log(`listening on ${host}:${port}`);
