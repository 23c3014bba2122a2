// The SFTP servers of the test run (tests/servers/sftp/start-sshd.sh, a CTest fixture),
// described by the file TARNWICK_SFTP_ENV names: OpenSSH's sshd (with a second one that
// takes keyboard-interactive logins) and ProFTPD's mod_sftp. A client folder of the
// test's own holds an ssh_config and a known_hosts file in a temporary folder, so that
// no test reads or writes the machine's ~/.ssh or reaches the person's agent.
//
// Each server's tree (in home): pub/hello.txt ("hello sftp\n"), pub/one-mib.bin (1 MiB),
// pub/sub/inner.txt, "pub/dir with space/file name.txt", pub/grüße.txt (UTF-8),
// pub/link-to-sub -> sub, pub/link-to-hello -> hello.txt, upload/ (writable).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sftptest {

struct Server {
    std::string name;            // "sshd", "mod_sftp": a test's parameter name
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
    std::uint16_t kbdPort = 0;   // sshd only: the keyboard-interactive server (same key and tree)
};

// Throws std::runtime_error when the description is missing: a missing server fails.
// server() is OpenSSH's sshd, servers() every implementation (sshd first).
const Server& server();
const std::vector<Server>& servers();

// "[127.0.0.1]:port" as known_hosts and ssh name the server.
std::string knownHostsName(const Server& s = server());

// How ssh logs in: with the unencrypted key file, the password, the encrypted key, the
// key held by an agent of the folder's own (its socket in the folder; no key file), or
// keyboard-interactive answers (to the server at kbdPort).
enum class Login { KeyOnly, PasswordOnly, PassphraseKey, Agent, KeyboardInteractive };

// A temporary folder with ssh_config and known_hosts; removed with the object (and the
// agent it started, by its PID).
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
    // Lines added at the end of ssh_config (after "Host *": its values come first).
    void addToConfig(const std::string& lines) const;

private:
    void startAgent(const std::string& socket);

    std::string m_dir;
    std::string m_config;
    std::string m_knownHosts;
    int m_agentPid = -1;
};

// A known_hosts line that lists the server with its real key, or with the other one;
// hashed, the name as HashKnownHosts writes it.
std::string knownHostsLine(bool realKey = true, const Server& s = server());
std::string hashedKnownHostsLine(const Server& s = server());
std::string readFile(const std::string& path);

}  // namespace sftptest
