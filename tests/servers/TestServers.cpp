// Reads the description of the running test servers (TARNWICK_SERVERS_ENV, written by
// start-servers.sh) once, and answers TestServers.h from it.
#include "tests/servers/TestServers.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <sys/stat.h>

namespace testservers {
namespace {

// Parses a file of KEY=VALUE lines into a map, then builds one Server for each name in its SERVERS
// list. The public functions all go through env(), which loads the file on first use and keeps the
// result for the rest of the process. References returned by all() and byName() point into that
// stored result, so they stay valid and callers need not copy. Missing or malformed required
// values throw with the key in the message.
struct Env {
    std::map<std::string, std::string> values;
    std::vector<Server> servers;
};

// Makes the key prefix of a server by dropping hyphens and raising ASCII letters: "pure-ftpd"
// gives "PUREFTPD", so its port is read from PUREFTPD_PORT.
std::string keyPrefix(const std::string& name) {
    std::string key;
    for (char c : name) {
        if (c == '-') continue;
        key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return key;
}

// Treats an empty value like a missing one. The result refers into env, so it must not outlive it.
const std::string& need(const Env& env, const std::string& key) {
    auto it = env.values.find(key);
    if (it == env.values.end() || it->second.empty())
        throw std::runtime_error("test servers: " + key + " missing from the environment file");
    return it->second;
}

std::uint16_t toPort(const std::string& key, const std::string& text) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    // The whole text has to be a number from 1 to 65535: "21x" stops before its end, and "0" and
    // "70000" are out of range.
    if (end == text.c_str() || *end != '\0' || v == 0 || v > 65535)
        throw std::runtime_error("test servers: " + key + " is not a port: '" + text + "'");
    return static_cast<std::uint16_t>(v);
}

Env load() {
    const char* path = std::getenv("TARNWICK_SERVERS_ENV");
    if (path == nullptr || *path == '\0')
        throw std::runtime_error(
            "test servers: TARNWICK_SERVERS_ENV is not set (run through ctest, which starts the servers)");
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(std::string("test servers: cannot read ") + path +
                                 " (did the servers_start test fail?)");
    Env env;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // Only the first '=' separates, so a value may contain more of them. When a key is
        // repeated, the last line wins.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        env.values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    const std::string& list = need(env, "SERVERS");
    std::size_t pos = 0;
    // For "a,b" pos goes 0, 2, 4 and the loop ends beyond size 3. A trailing comma gives one empty
    // name, which is skipped.
    while (pos <= list.size()) {
        std::size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        std::string name = list.substr(pos, comma - pos);
        pos = comma + 1;
        if (name.empty()) continue;
        const std::string p = keyPrefix(name);
        Server s;
        s.name = name;
        s.host = need(env, p + "_HOST");
        s.port = toPort(p + "_PORT", need(env, p + "_PORT"));
        s.anonRoot = need(env, p + "_ANON_ROOT");
        s.userHome = need(env, p + "_USER_HOME");
        s.mlsd = need(env, p + "_MLSD") == "1";
        s.tls = need(env, p + "_TLS") == "1";
        env.servers.push_back(std::move(s));
    }
    // Checked while loading, so that the at() calls in ftpUser, ftpPassword and caFile cannot fail
    // later.
    need(env, "FTP_USER");
    need(env, "FTP_PASS");
    need(env, "FTP_CA");
    return env;
}

const Env& env() {
    // Loaded once; a failed load is retried (and throws again) on every call.
    static std::mutex mutex;
    static std::unique_ptr<Env> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    if (!loaded) {
        // Tests put files into the servers' trees, which the servers read as users of their
        // own: those files are readable whatever umask the suite was started with.
        ::umask(022);
        loaded = std::make_unique<Env>(load());
    }
    return *loaded;
}

}  // namespace

const std::vector<Server>& all() { return env().servers; }

const Server& byName(const std::string& name) {
    for (const Server& s : all())
        if (s.name == name) return s;
    throw std::runtime_error("test servers: no server named '" + name + "' is running");
}

std::string ftpUser() { return env().values.at("FTP_USER"); }
std::string ftpPassword() { return env().values.at("FTP_PASS"); }
std::string caFile() { return env().values.at("FTP_CA"); }

// Unlike need, this returns a key with an empty value as present; only an absent key gives
// nullopt.
std::optional<std::string> value(const std::string& key) {
    const auto& values = env().values;
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

}  // namespace testservers
