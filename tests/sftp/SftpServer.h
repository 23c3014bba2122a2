// The OpenSSH sshd of the test run (tests/servers/sftp/start-sshd.sh, a CTest fixture),
// described by the file TARNWICK_SFTP_ENV names, and a client folder of the test's own:
// an ssh_config and a known_hosts file in a temporary folder, so that no test reads or
// writes the machine's ~/.ssh or reaches an agent.
//
// The server's tree (in home): pub/hello.txt ("hello sftp\n"), pub/one-mib.bin (1 MiB),
// pub/sub/inner.txt, "pub/dir with space/file name.txt", pub/grüße.txt (UTF-8),
// pub/link-to-sub -> sub, pub/link-to-hello -> hello.txt, upload/ (writable).
#pragma once

#include <cstdint>
#include <string>

namespace sftptest {

struct Server {
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    std::string home;            // local path of the user's home
    std::string hostKey;         // "ssh-ed25519 AAAA..." the server presents
    std::string otherHostKey;    // a key it never presents
    std::string key;             // an unencrypted client key (authorized)
    std::string passphraseKey;   // an encrypted client key (authorized)
    std::string passphrase;
};

// Throws std::runtime_error when the description is missing: a missing server fails.
const Server& server();

// "[127.0.0.1]:port" as known_hosts and ssh name the server.
std::string knownHostsName();

enum class Login { KeyOnly, PasswordOnly, PassphraseKey };

// A temporary folder with ssh_config and known_hosts; removed with the object.
class ClientFolder {
public:
    // knownHosts: the known_hosts file's text.
    ClientFolder(Login login, const std::string& knownHosts);
    ~ClientFolder();
    ClientFolder(const ClientFolder&) = delete;
    ClientFolder& operator=(const ClientFolder&) = delete;

    const std::string& config() const { return m_config; }
    const std::string& knownHostsFile() const { return m_knownHosts; }
    std::string knownHosts() const;   // the file's text now

private:
    std::string m_dir;
    std::string m_config;
    std::string m_knownHosts;
};

// A known_hosts line that lists the server with its real key, or with the other one.
std::string knownHostsLine(bool realKey = true);
std::string readFile(const std::string& path);

}  // namespace sftptest
