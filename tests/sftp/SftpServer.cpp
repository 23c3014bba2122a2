// Reading the sshd description and making the client folders of the SFTP tests.
#include "tests/sftp/SftpServer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace sftptest {

namespace {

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

const Server& server()
{
    static const Server s = [] {
        auto v = load();
        auto need = [&v](const char* k) {
            auto it = v.find(k);
            if (it == v.end() || it->second.empty())
                throw std::runtime_error(std::string("sftp.env lacks ") + k);
            return it->second;
        };
        Server out;
        out.host = need("SFTP_HOST");
        out.port = static_cast<std::uint16_t>(std::stoi(need("SFTP_PORT")));
        out.user = need("SFTP_USER");
        out.password = need("SFTP_PASS");
        out.home = need("SFTP_HOME");
        out.hostKey = need("SFTP_HOST_KEY");
        out.otherHostKey = need("SFTP_OTHER_HOST_KEY");
        out.key = need("SFTP_KEY");
        out.passphraseKey = need("SFTP_PASS_KEY");
        out.passphrase = need("SFTP_KEY_PASSPHRASE");
        return out;
    }();
    return s;
}

std::string knownHostsName() { return "[" + server().host + "]:" + std::to_string(server().port); }

std::string knownHostsLine(bool realKey)
{
    return knownHostsName() + " " + (realKey ? server().hostKey : server().otherHostKey) + "\n";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ClientFolder::ClientFolder(Login login, const std::string& knownHosts)
{
    std::string templ = (std::filesystem::temp_directory_path() / "tarnwick-sftp-client.XXXXXX").string();
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    m_dir = templ;
    m_config = m_dir + "/ssh_config";
    m_knownHosts = m_dir + "/known_hosts";
    std::ofstream(m_knownHosts) << knownHosts;
    std::ofstream cfg(m_config);
    cfg << "Host *\n"
        << "  UserKnownHostsFile " << m_knownHosts << "\n"
        << "  GlobalKnownHostsFile /dev/null\n"
        << "  IdentityAgent none\n"
        << "  IdentitiesOnly yes\n"
        << "  HashKnownHosts no\n"
        << "  KbdInteractiveAuthentication no\n";
    switch (login) {
    case Login::KeyOnly:
        cfg << "  IdentityFile " << server().key << "\n  PasswordAuthentication no\n";
        break;
    case Login::PasswordOnly: cfg << "  PubkeyAuthentication no\n"; break;
    case Login::PassphraseKey:
        cfg << "  IdentityFile " << server().passphraseKey << "\n  PasswordAuthentication no\n";
        break;
    }
}

ClientFolder::~ClientFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::string ClientFolder::knownHosts() const { return readFile(m_knownHosts); }

}  // namespace sftptest
