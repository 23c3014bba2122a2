// Reading the servers' description and making the client folders of the SFTP tests.
#include "tests/sftp/SftpServer.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sftptest {

namespace {

// Reads NAME=value lines. The split is at the first equals sign, so "A=b=c" gives A the value
// "b=c" and base64 padding in a key survives. Lines without the sign are skipped, and of a
// repeated name the last value stays.
std::map<std::string, std::string> load()
{
    const char* path = std::getenv("TARNWICK_SFTP_ENV");
    if (!path)
        throw std::runtime_error("TARNWICK_SFTP_ENV is not set (run the test through ctest)");
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + path + ": is the sftpserver fixture running?");
    std::map<std::string, std::string> out;
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

}  // namespace

const std::vector<Server>& servers()
{
    // Built on the first call and kept until the program ends, so references into it stay valid.
    // If the loading throws, the static is not initialised and the next call tries again.
    static const std::vector<Server> all = [] {
        auto v = load();
        // An empty value counts as missing, so a half-written description stops here with the
        // entry's name and not later in some login.
        auto need = [&v](const char* k) {
            auto it = v.find(k);
            if (it == v.end() || it->second.empty())
                throw std::runtime_error(std::string("sftp.env lacks ") + k);
            return it->second;
        };
        auto port = [&need](const char* k) { return static_cast<std::uint16_t>(std::stoi(need(k))); };
        Server sshd;
        sshd.name = "sshd";
        sshd.host = need("SFTP_HOST");
        sshd.port = port("SFTP_PORT");
        sshd.user = need("SFTP_USER");
        sshd.password = need("SFTP_PASS");
        sshd.home = need("SFTP_HOME");
        sshd.hostKey = need("SFTP_HOST_KEY");
        sshd.otherHostKey = need("SFTP_OTHER_HOST_KEY");
        sshd.key = need("SFTP_KEY");
        sshd.passphraseKey = need("SFTP_PASS_KEY");
        sshd.passphrase = need("SFTP_KEY_PASSPHRASE");
        sshd.kbdPort = port("SFTP_KBD_PORT");
        // Starts as a copy, so both servers share the host, the user, the secrets and the client
        // keys. What differs is set below.
        Server modSftp = sshd;
        modSftp.name = "mod_sftp";
        modSftp.port = port("SFTP2_PORT");
        modSftp.home = need("SFTP2_HOME");
        modSftp.hostKey = need("SFTP2_HOST_KEY");
        // No keyboard-interactive port is described for this server, and 0 stands for that.
        modSftp.kbdPort = 0;
        // The order matters: server() returns the first entry, which makes sshd the default.
        return std::vector<Server>{sshd, modSftp};
    }();
    return all;
}

const Server& server() { return servers().front(); }

// The form known_hosts uses for a port other than 22, for example "[localhost]:2222".
std::string knownHostsName(const Server& s) { return "[" + s.host + "]:" + std::to_string(s.port); }

// With realKey false the line carries the other key, so a client that reads it sees the server's
// real key as a changed one.
std::string knownHostsLine(bool realKey, const Server& s)
{
    return knownHostsName(s) + " " + (realKey ? s.hostKey : s.otherHostKey) + "\n";
}

// Lets ssh-keygen do the hashing, so the line is in the format the installed OpenSSH itself
// writes. A folder of its own also takes the unhashed backup that -H leaves beside the file.
std::string hashedKnownHostsLine(const Server& s)
{
    std::string templ = (std::filesystem::temp_directory_path() / "tarnwick-sftp-hash.XXXXXX").string();
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    const std::string file = templ + "/known_hosts";
    std::ofstream(file) << knownHostsLine(true, s);
    const std::string command = "ssh-keygen -q -H -f '" + file + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // The text is read and the folder removed before the result is judged, so the throw below
    // leaves nothing behind.
    std::string hashed = readFile(file);
    std::filesystem::remove_all(templ);
    // The exit status alone does not show that the line was changed. A hashed host name starts
    // with "|1|", and rfind from position 0 tests just the beginning.
    if (status != 0 || hashed.rfind("|1|", 0) != 0)
        throw std::runtime_error("ssh-keygen -H did not hash the known_hosts line");
    return hashed;
}

// A missing or unreadable file gives an empty string and no error, so a caller cannot tell it from
// an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes a private folder with an ssh_config and a known_hosts, so that a test's login depends on
// these and not on the account running it. The login's own options are written first, then the
// settings common to all.
ClientFolder::ClientFolder(Login login, const std::string& knownHosts)
{
    // mkdtemp replaces the X's in this string itself, so afterwards it holds the real path, and
    // the folder is open to its owner alone.
    std::string templ = (std::filesystem::temp_directory_path() / "tarnwick-sftp-client.XXXXXX").string();
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    m_dir = templ;
    m_config = m_dir + "/ssh_config";
    m_knownHosts = m_dir + "/known_hosts";
    std::ofstream(m_knownHosts) << knownHosts;
    std::ofstream cfg(m_config);
    // ssh takes the first value it reads for an option: the login's own come first.
    cfg << "Host *\n";
    switch (login) {
    case Login::KeyOnly:
        // With password login off, a key that is not accepted fails the login and does not turn
        // into a password question.
        cfg << "  IdentityFile " << server().key << "\n  PasswordAuthentication no\n";
        break;
    case Login::PasswordOnly: cfg << "  PubkeyAuthentication no\n"; break;
    case Login::PassphraseKey:
        cfg << "  IdentityFile " << server().passphraseKey << "\n  PasswordAuthentication no\n";
        break;
    case Login::Agent: {
        const std::string socket = m_dir + "/agent.sock";
        // The agent is started and given its key here, so it is ready once the constructor
        // returns.
        startAgent(socket);
        // No key file at all (the named one does not exist): the key can come from the agent only.
        cfg << "  IdentityAgent " << socket << "\n  IdentityFile " << m_dir << "/no-key\n"
            << "  IdentitiesOnly no\n  PasswordAuthentication no\n";
        break;
    }
    case Login::KeyboardInteractive:
        // The "yes" must stand before the common "no" further down, or ssh would leave this method
        // off.
        cfg << "  PreferredAuthentications keyboard-interactive\n  KbdInteractiveAuthentication yes\n"
            << "  PubkeyAuthentication no\n  PasswordAuthentication no\n";
        break;
    }
    // These lines fill in what the login left open. They keep out the machine's known hosts and
    // the keys of an agent the person may have running. Unhashed names let a test find a recorded
    // host as plain text.
    cfg << "  UserKnownHostsFile " << m_knownHosts << "\n"
        << "  GlobalKnownHostsFile /dev/null\n"
        << "  IdentityAgent none\n"
        << "  IdentitiesOnly yes\n"
        << "  HashKnownHosts no\n"
        << "  KbdInteractiveAuthentication no\n";
}

// Starts an agent for this folder alone and loads the test key into it. The -D option keeps
// ssh-agent in the foreground, so the process number kept here is that of the agent itself and the
// destructor can end it.
void ClientFolder::startAgent(const std::string& socket)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Its output is the shell lines that would name the socket: not wanted here.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, STDOUT_FILENO);
        ::execlp("ssh-agent", "ssh-agent", "-D", "-a", socket.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    m_agentPid = pid;
    // Waits for the socket to appear, up to 100 times 50 ms, which is 5 s. If it never does,
    // ssh-add cannot reach the agent and the check below throws.
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
        ::usleep(50 * 1000);
    const std::string add = "SSH_AUTH_SOCK='" + socket + "' ssh-add -q '" + server().key + "' >/dev/null 2>&1";
    if (std::system(add.c_str()) != 0)
        throw std::runtime_error("ssh-add could not give the agent the test key");
}

// The agent goes first because its socket lies in the folder. Waiting for it leaves no zombie
// process behind.
ClientFolder::~ClientFolder()
{
    // kill with 0 or a negative number would address a process group, so it is called just for an
    // agent that was started.
    if (m_agentPid > 0) {
        ::kill(m_agentPid, SIGTERM);
        ::waitpid(m_agentPid, nullptr, 0);
    }
    // The overload with an error code is used because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

// Reads the file anew on each call, so it shows what ssh has added since the folder was made.
std::string ClientFolder::knownHosts() const { return readFile(m_knownHosts); }

// The lines land at the end, under "Host *". As ssh keeps the first value, they can set an option
// the constructor left out but not replace one it wrote.
void ClientFolder::addToConfig(const std::string& lines) const { std::ofstream(m_config, std::ios::app) << lines; }

}  // namespace sftptest
