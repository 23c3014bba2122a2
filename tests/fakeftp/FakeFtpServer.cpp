// The scriptable FTP server: one coroutine per control connection on a private
// io_context thread; the tree, the fault script and the logs sit behind one mutex that no
// coroutine holds across a suspension.
#include "tests/fakeftp/FakeFtpServer.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <variant>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace fakeftp {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using std::chrono::milliseconds;

// Errors come back as the first element of a tuple instead of being thrown, so a dropped
// connection is an ordinary value that the callers test with std::get<0>.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t kMaxLine = 8192;            // a longer command line closes the connection
// One unit for three jobs: the largest single data write, the read buffer of an upload and the
// filler block of an endless reply.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kEndlessLimit = 64u << 20;  // bytes of an endless reply line
// An upload that reaches this size leaves the receive loop without having seen the client's end,
// so it is answered as a failed transfer.
constexpr std::size_t kMaxUpload = 1u << 30;
constexpr milliseconds kStallLimit{std::chrono::hours(1)};  // "forever", still bounded

// Runs op; nullopt when it has not completed within d (op is then cancelled).
template <typename T>
asio::awaitable<std::optional<T>> within(asio::awaitable<T> op, milliseconds d) {
    // The timer runs on the executor of the calling coroutine, so both sides of the race below
    // stay on the server's single thread.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(d);
    // The || operator finishes with whichever side succeeds first and cancels the other. Both
    // sides report errors as values, so an operation that fails also ends the race at once instead
    // of leaving the caller to wait for the timer.
    auto r = co_await (std::move(op) || timer.async_wait(use_tuple));
    // Index 0 means the operation finished, with or without an error. Callers therefore check two
    // things: the optional for a timeout, then the error code inside the tuple.
    if (r.index() == 0) co_return std::move(std::get<0>(r));
    co_return std::nullopt;
}

asio::awaitable<void> pause(milliseconds d) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(d);
    // The wait's result is dropped: a cancelled timer simply ends the pause early instead of
    // throwing.
    co_await timer.async_wait(use_tuple);
}

std::string upper(std::string s) {
    // The cast to unsigned char matters because toupper is undefined for negative values, and
    // bytes of UTF-8 names are negative where char is signed.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string withCrlf(std::string text) {
    // Text that already ends in a newline is left alone, so scripted multi-line replies do not
    // gain an empty line. Empty text becomes a bare CRLF.
    if (text.empty() || text.back() != '\n') text += "\r\n";
    return text;
}

// "/a/b" from a path absolute or relative to cwd; "." and ".." resolved, never above "/".
std::string resolve(const std::string& cwd, const std::string& arg) {
    // Joining with an extra slash is harmless because empty parts are skipped below. With cwd "/"
    // and arg "a" the text is "//a", which resolves to "/a"; an empty arg gives cwd itself.
    std::string full = (!arg.empty() && arg[0] == '/') ? arg : cwd + "/" + arg;
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // The bound is <= so that the step past the last slash ends the loop: after the final part,
    // pos is full.size() + 1.
    while (pos <= full.size()) {
        std::size_t slash = full.find('/', pos);
        if (slash == std::string::npos) slash = full.size();
        std::string part = full.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the root there is nothing to pop, so "/../../a" still resolves to "/a".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    // The tree's keys have this form: a leading slash, no trailing one, and "/" alone for the
    // root. Lookups, parentOf and the prefix scans depend on it.
    return out.empty() ? "/" : out;
}

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    // Expects a resolved path. "/a/b" gives "/a", "/a" gives "/", and "/" gives itself, which is
    // why makeParents needs an explicit stop at the root.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::tm utc(std::int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);  // UTC: no time zone is consulted
    return tm;
}

std::string mlstTime(std::int64_t t) {
    std::tm tm = utc(t);
    char buf[32];
    // The fourteen digits YYYYMMDDHHMMSS, shared by the MDTM answer and the modify fact of MLSD.
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string quotePath(const std::string& path) {  // RFC 959: a quote in a 257 path is doubled
    std::string out = "\"";
    for (char c : path) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// One file or folder of the tree. A file holds either real bytes in content or just a virtualSize,
// in which case its bytes are computed from their positions with patternByte and huge files cost
// no memory.
struct Node {
    bool dir = false;
    std::string content;
    std::optional<std::uint64_t> virtualSize;  // generated content of this size
    std::int64_t mtime = FakeFtpServer::kDefaultTime;

    // The generated size wins over content when it is set. A folder reports a fixed 4096, which
    // shows up in Unix-style listings.
    std::uint64_t size() const { return dir ? 4096 : virtualSize ? *virtualSize : content.size(); }
};

// The lower-case hex digest of a file's bytes (generated ones included).
std::string digestHex(const Node& n, const EVP_MD* md) {
    // The deleter frees the digest context on each way out, including an exception from the string
    // work below.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), md, nullptr);
    if (n.virtualSize) {
        std::string chunk;
        // Generated files are hashed in pieces of 64 KiB so the whole file is not built in memory.
        // A file of 100000 bytes takes two rounds, 65536 and then 34464, and patternByte gets the
        // position in the file, not in the piece.
        for (std::uint64_t at = 0; at < *n.virtualSize;) {
            const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(64 * 1024, *n.virtualSize - at));
            chunk.resize(len);
            for (std::size_t i = 0; i < len; ++i) chunk[i] = FakeFtpServer::patternByte(at + i);
            EVP_DigestUpdate(ctx.get(), chunk.data(), len);
            at += len;
        }
    } else {
        EVP_DigestUpdate(ctx.get(), n.content.data(), n.content.size());
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &len);
    std::string hex;
    // Two hex digits and the terminating zero that snprintf writes.
    char two[3];
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(two, sizeof two, "%02x", out[i]);
        hex += two;
    }
    return hex;
}

// Takes the upper-case names that OPTS HASH and the digest commands use. A null result is how OPTS
// recognises an algorithm it has to refuse.
const EVP_MD* hashByName(const std::string& name) {
    if (name == "SHA-256") return EVP_sha256();
    if (name == "SHA-1") return EVP_sha1();
    if (name == "MD5") return EVP_md5();
    return nullptr;
}

enum class RuleKind { Replace, Delay, Stall, Endless, Trickle };

// One scripted fault for one verb. The kind decides which other field counts: text for Replace,
// delay for Delay and Trickle, neither for Stall and Endless.
struct Rule {
    RuleKind kind;
    std::string verb;
    std::string text;
    milliseconds delay{0};
    // How many more commands the rule applies to. A positive count is taken down by plan(), which
    // drops the rule at zero; a negative one is not counted and lasts until clearFaults().
    int uses = 1;
};

// A data connection broken off after a number of bytes, counted from the start of that transfer
// and not from the REST offset. An empty reply means that nothing is sent on the control
// connection afterwards.
struct Cut {
    std::size_t bytes = 0;
    DataCut how = DataCut::Close;
    std::string reply;
    int uses = 1;
};

// What one command gets, decided under the lock.
struct Plan {
    bool stall = false;
    milliseconds delay{0};
    milliseconds trickle{0};
    bool endless = false;
    std::optional<std::string> replacement;
};

// Everything the sessions share with the test thread, behind one mutex.
struct ServerState {
    // Sessions read the options without the lock. The greeting is the exception: setGreeting() may
    // change it while the server runs, so run() copies it under the lock.
    Options opt;
    // Mutable so that the const accessors and lookups of the test side can lock it. It is not
    // recursive: lookup, real, children and generated expect the caller to hold it already.
    mutable std::mutex mu;
    // Notified when a command is logged, an upload is stored, or a connection opens or ends. The
    // waitFor methods sleep on it.
    mutable std::condition_variable cv;

    // Maps a resolved path to its node. The sorted order lets children() find a folder's contents
    // as one run of keys with a common prefix.
    std::map<std::string, Node> tree;
    std::map<std::string, std::string> rawListings;
    std::map<std::string, std::string> rawMlsdListings;
    std::map<std::string, std::string> links;   // a folder entry that is another folder
    std::string wideRoot;                       // addWideTree
    int wideWidth = 0;
    std::vector<Rule> rules;
    // The command number at which a session hangs up: 0 closes before the greeting, and -1 matches
    // no command because sessions count from 1.
    int closeAtCommand = -1;
    // A limit on control bytes that each session compares with its own m_sent, so it applies per
    // connection and not to the server as a whole.
    std::optional<std::size_t> closeAfterBytes;
    std::vector<Cut> cuts;
    std::optional<std::pair<std::string, std::uint16_t>> passiveReply;
    std::vector<std::pair<std::string, int>> duringTransfer;  // reply, uses
    std::vector<std::pair<std::string, int>> unusedPassive;   // reply, uses
    std::vector<std::pair<std::size_t, int>> pads;            // extra bytes, uses
    std::vector<std::pair<int, int>> repeats;                 // extra copies of a 226, uses
    std::vector<ClientClose> closes;                          // per connection, id - 1
    // The bool carries no meaning; what counts is whether an entry could be taken. The pair form
    // lets it share takeScripted with the other scripts.
    std::vector<std::pair<bool, int>> noCloseNotify;          // uses
    std::unique_ptr<asio::ssl::context> tls;                  // with Options::tls
    std::string certificateSha256;
    std::vector<LoggedCommand> log;
    std::vector<Upload> uploads;
    int connections = 0;
    int open = 0;
    bool wrongDigests = false;
    int clientHellos = 0;
    std::vector<ClientHello> hellos;

    // The root exists from the start, so commands can resolve "/" and files can be added directly
    // below it without further setup.
    explicit ServerState(Options o) : opt(std::move(o)) { tree["/"].dir = true; }

    // Collects the faults for one command and uses up their counts in the same locked step, so two
    // sessions cannot both take the last use of a rule. Delay, trickle and one of endless or
    // replacement can apply together; a stall excludes the rest.
    Plan plan(const std::string& verb) {
        Plan p;
        std::lock_guard lock(mu);
        // Finds the oldest rule of this kind for the verb, so rules added for one verb are served
        // in the order they were scripted. The pointer is good until the erase below, which is why
        // its values are copied first.
        auto take = [&](RuleKind kind) -> Rule* {
            for (auto& r : rules)
                if (r.kind == kind && r.verb == verb && r.uses != 0) {
                    if (r.uses > 0) --r.uses;
                    return &r;
                }
            return nullptr;
        };
        // A stalled command gets no answer, so the other rules for this verb are not touched and
        // keep their uses for a later command.
        if (take(RuleKind::Stall)) {
            p.stall = true;
        } else {
            if (Rule* d = take(RuleKind::Delay)) p.delay = d->delay;
            if (Rule* t = take(RuleKind::Trickle)) p.trickle = t->delay;
            if (take(RuleKind::Endless)) p.endless = true;
            else if (Rule* r = take(RuleKind::Replace)) p.replacement = r->text;
        }
        // Used-up rules are removed after the copying, not inside take(), because erasing from the
        // vector would move the rules that the returned pointers refer to.
        std::erase_if(rules, [](const Rule& r) { return r.uses == 0; });
        return p;
    }

    // The first entry of a (value, uses) script, used once.
    template <typename T>
    std::optional<T> takeScripted(std::vector<std::pair<T, int>>& script) {
        std::lock_guard lock(mu);
        if (script.empty()) return std::nullopt;
        T v = script.front().first;
        // A positive count is reduced and the entry goes at zero, so the next one moves to the
        // front. With ("a", 2) and then ("b", 1), three calls give a, a, b. A negative count keeps
        // its entry at the front and hides those behind it.
        if (script.front().second > 0 && --script.front().second == 0) script.erase(script.begin());
        return v;
    }

    // Takes the cut for one transfer, counted as in takeScripted. The copy is made before the
    // erase, which would destroy the front entry.
    std::optional<Cut> takeCut() {
        std::lock_guard lock(mu);
        if (cuts.empty()) return std::nullopt;
        Cut c = cuts.front();
        if (cuts.front().uses > 0 && --cuts.front().uses == 0) cuts.erase(cuts.begin());
        return c;
    }

    // The path with each link in it replaced by where it leads (a bounded number of times).
    std::string real(const std::string& path) const {
        std::string p = path;
        // The search starts over after each replacement because a link's target may contain a link
        // itself. The limit of 64 ends links that lead round in a circle.
        for (int hops = 0; hops < 64 && !links.empty(); ++hops) {
            bool replaced = false;
            for (std::size_t end = 1; end <= p.size() && !replaced; ++end) {
                // Only prefixes that end at a slash or at the end of the path are looked up,
                // shortest first. With "/cur" linked to "/v2", "/cur/a" matches at end 4 and
                // becomes "/v2" + "/a"; "/current" is not taken for the link.
                if (end != p.size() && p[end] != '/') continue;
                auto link = links.find(p.substr(0, end));
                if (link == links.end()) continue;
                p = resolve("/", link->second + p.substr(end));
                replaced = true;
            }
            if (!replaced) break;
        }
        return p;
    }

    // A folder of addWideTree: the root or a path of generated names below it.
    bool generated(const std::string& path) const {
        if (wideRoot.empty() || path.compare(0, wideRoot.size(), wideRoot) != 0) return false;
        if (path.size() == wideRoot.size()) return true;
        // The character after the root must be a slash, or "/wide2" would count as lying below
        // "/wide".
        if (path[wideRoot.size()] != '/') return false;
        for (std::size_t pos = wideRoot.size() + 1; pos <= path.size();) {
            std::size_t slash = path.find('/', pos);
            if (slash == std::string::npos) slash = path.size();
            const std::string part = path.substr(pos, slash - pos);
            // A part has to look like the names children() makes: "d" and four digits, with a
            // number below the width. With width 10, "d0007" is a folder and "d0010" is not. The
            // size and digit tests come first so that stoi gets a valid, small number.
            if (part.size() != 5 || part[0] != 'd' || !std::all_of(part.begin() + 1, part.end(), ::isdigit) ||
                std::stoi(part.substr(1)) >= wideWidth)
                return false;
            pos = slash + 1;
        }
        return true;
    }

    // The node at a path as a client names it (links followed, generated folders made up).
    std::optional<Node> lookup(const std::string& path) const {
        const std::string p = real(path);
        // Generated folders are checked before the tree because, apart from the root of the wide
        // tree, they have no nodes of their own there.
        if (generated(p)) {
            Node n;
            n.dir = true;
            return n;
        }
        auto it = tree.find(p);
        if (it == tree.end()) return std::nullopt;
        return it->second;
    }

    // Children of a directory, in name order (a link or generated folder included).
    std::vector<std::pair<std::string, Node>> children(const std::string& path) const {
        const std::string dir = real(path);
        std::vector<std::pair<std::string, Node>> out;
        if (generated(dir)) {
            // Each level lists at a time of its own, so no folder lists as one above it.
            Node n;
            n.dir = true;
            // The time grows by one second for each slash in the path: with root "/w", the entries
            // of "/w" are stamped one second after the default and those of "/w/d0001" two.
            n.mtime = FakeFtpServer::kDefaultTime + static_cast<std::int64_t>(std::count(dir.begin(), dir.end(), '/'));
            char name[16];
            for (int i = 0; i < wideWidth; ++i) {
                std::snprintf(name, sizeof name, "d%04d", i);
                out.emplace_back(name, n);
            }
            return out;
        }
        // The trailing slash keeps siblings apart: for "/a" the prefix "/a/" takes in "/a/b" but
        // not "/ab". The root needs its own case, since adding a slash would give "//".
        std::string prefix = dir == "/" ? "/" : dir + "/";
        for (auto it = tree.lower_bound(prefix); it != tree.end(); ++it) {
            // Keys with the same prefix lie next to each other in the sorted map, so the first
            // mismatch ends the folder.
            if (it->first.compare(0, prefix.size(), prefix) != 0) break;
            if (it->first == prefix) continue;
            // A further slash after the prefix means a grandchild: for "/a", the key "/a/b/c" is
            // passed over and "/a/b" is listed as "b".
            if (it->first.find('/', prefix.size()) != std::string::npos) continue;
            out.emplace_back(it->first.substr(prefix.size()), it->second);
        }
        return out;
    }

    std::string listLine(const std::string& name, const Node& n, const std::string& verb) const {
        // Holds just the fixed columns in front of the name. The name is appended as a string
        // afterwards, so its length cannot overrun or truncate anything here.
        char buf[512];
        std::tm tm = utc(n.mtime);
        if (verb == "NLST") return name + "\r\n";
        if (verb == "MLSD") {
            std::string facts = n.dir ? "type=dir;" : "type=file;size=" + std::to_string(n.size()) + ";";
            return facts + "modify=" + mlstTime(n.mtime) + "; " + name + "\r\n";
        }
        if (opt.listing == ListingStyle::Dos) {
            // Hours 0 and 12 are both written as 12, and the suffix tells them apart: 0 becomes 12
            // AM, 12 becomes 12 PM and 13 becomes 01 PM.
            int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
            const char* ampm = tm.tm_hour < 12 ? "AM" : "PM";
            if (n.dir)
                std::snprintf(buf, sizeof buf, "%02d-%02d-%02d  %02d:%02d%s       <DIR>          ",
                              tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, hour12, tm.tm_min, ampm);
            else
                std::snprintf(buf, sizeof buf, "%02d-%02d-%02d  %02d:%02d%s %20llu ", tm.tm_mon + 1,
                              tm.tm_mday, tm.tm_year % 100, hour12, tm.tm_min, ampm,
                              static_cast<unsigned long long>(n.size()));
            return buf + name + "\r\n";
        }
        static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        std::snprintf(buf, sizeof buf, "%s %4d %-8s %-8s %12llu %s %2d  %d ",
                      n.dir ? "drwxr-xr-x" : "-rw-r--r--", n.dir ? 2 : 1, "ftp", "ftp",
                      static_cast<unsigned long long>(n.size()), months[tm.tm_mon], tm.tm_mday,
                      tm.tm_year + 1900);
        return buf + name + "\r\n";
    }

};

// A self-signed certificate for 127.0.0.1 with a fresh P-256 key, loaded into ctx; its
// SHA-256 fingerprint as the client shows it.
std::string makeCertificate(asio::ssl::context& ctx) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The version field counts from zero, so 2 stands for X.509 version 3, which the extension
    // below requires.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Validity starts an hour in the past, so a small clock difference does not make the
    // certificate not yet valid, and it ends a day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, and the signature below is made with the certificate's
    // own key: that is what makes it self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // Clients that check the host against an IP address look for it in the subject alternative
    // name, not in the common name, so the address is entered here as well.
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
    }
    // The signature covers the fields set so far, extension included, so it has to come after them
    // and before the digest is taken.
    X509_sign(cert, key, EVP_sha256());
    // The context takes its own references to the certificate and the key, which is why both can
    // be freed below.
    SSL_CTX_use_certificate(ctx.native_handle(), cert);
    SSL_CTX_use_PrivateKey(ctx.native_handle(), key);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    X509_digest(cert, EVP_sha256(), md, &len);
    X509_free(cert);
    EVP_PKEY_free(key);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // Upper-case byte pairs joined by colons: 32 digest bytes give 64 digits and 31 colons, 95
        // characters in all.
        if (i) out += ':';
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// A data connection, under TLS when PROT P is in force.
class DataStream {
public:
    // The TLS stream keeps a reference to m_socket, not a copy, so the object must stay at one
    // address once built. That is why openDataStream creates it on the heap and hands out a
    // unique_ptr.
    DataStream(tcp::socket socket, asio::ssl::context* tls) : m_socket(std::move(socket)) {
        if (tls) m_tls.emplace(m_socket, *tls);
    }
    tcp::socket& socket() { return m_socket; }
    bool tls() const { return m_tls.has_value(); }

    asio::awaitable<bool> handshake(milliseconds timeout) {
        // A plain connection counts as a finished handshake, so the caller needs no separate path
        // for it.
        if (!m_tls) co_return true;
        auto r = co_await within(m_tls->async_handshake(asio::ssl::stream_base::server, use_tuple), timeout);
        // A timeout and a TLS error both come out as false.
        co_return r && !std::get<0>(*r);
    }
    asio::awaitable<std::optional<std::tuple<asio::error_code, std::size_t>>> write(asio::const_buffer b,
                                                                                      milliseconds timeout) {
        // Writes the whole buffer or reports failure. In the result, nullopt means the time ran
        // out, and otherwise the first tuple element is the error code.
        if (m_tls) co_return co_await within(asio::async_write(*m_tls, b, use_tuple), timeout);
        co_return co_await within(asio::async_write(m_socket, b, use_tuple), timeout);
    }
    asio::awaitable<std::optional<std::tuple<asio::error_code, std::size_t>>> readSome(asio::mutable_buffer b,
                                                                                         milliseconds timeout) {
        if (m_tls) co_return co_await within(m_tls->async_read_some(b, use_tuple), timeout);
        co_return co_await within(m_socket.async_read_some(b, use_tuple), timeout);
    }
    // Under TLS the orderly end sends close_notify first (and waits for the client's).
    asio::awaitable<void> closeNotify(milliseconds timeout) {
        if (m_tls) co_await within(m_tls->async_shutdown(use_tuple), timeout);
    }

private:
    tcp::socket m_socket;
    // Declared after the socket it refers to, so that it is destroyed first.
    std::optional<asio::ssl::stream<tcp::socket&>> m_tls;
};

// One control connection.
class Session {
public:
    Session(ServerState& s, tcp::socket socket, int id)
        : m_s(s), m_socket(std::move(socket)), m_id(id) {}

    ~Session() {
        {
            std::lock_guard lock(m_s.mu);
            // Balances the count that acceptLoop raised before it started this session. It sits in
            // the destructor so that it also happens when run() throws or the io_context is
            // destroyed with the session suspended.
            --m_s.open;
        }
        m_s.cv.notify_all();
    }

    asio::awaitable<void> run();

private:
    // Sends bytes, honouring the per-connection byte budget; false when the connection is done.
    asio::awaitable<bool> send(std::string bytes) {
        std::optional<std::size_t> budget;
        {
            std::lock_guard lock(m_s.mu);
            // Read afresh for each reply, so a limit set by the test takes effect on connections
            // that are already open.
            budget = m_s.closeAfterBytes;
        }
        bool cut = false;
        if (budget) {
            std::size_t left = *budget > m_sent ? *budget - m_sent : 0;
            // Reaching the limit exactly also ends the connection. With a limit of 100 and 90
            // bytes sent, a reply of 15 bytes is trimmed to 10 and then cut; a reply of exactly 10
            // goes out whole and the connection closes after it.
            if (bytes.size() >= left) {
                bytes.resize(left);
                cut = true;
            }
        }
        if (!bytes.empty() && m_trickle.count() > 0) {
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                // The pause lies between bytes, not before the first, so a reply of n bytes takes
                // n - 1 intervals. The I/O timeout applies to each byte on its own.
                if (i) co_await pause(m_trickle);
                auto r = co_await within(writeControl(asio::buffer(&bytes[i], 1)), m_s.opt.ioTimeout);
                if (!r || std::get<0>(*r)) co_return false;
                ++m_sent;
            }
        } else if (!bytes.empty()) {
            auto r = co_await within(writeControl(asio::buffer(bytes)), m_s.opt.ioTimeout);
            if (!r || std::get<0>(*r)) co_return false;
            // Counts the bytes of the replies as given, before encryption, so the limit means the
            // same with and without TLS.
            m_sent += bytes.size();
        }
        if (cut) {
            // Closes the socket itself even under TLS, so the client sees the connection break off
            // without a close_notify.
            m_socket.close();
            co_return false;
        }
        co_return true;
    }

    asio::awaitable<bool> reply(std::string text) { co_return co_await send(withCrlf(std::move(text))); }

    asio::awaitable<std::tuple<asio::error_code, std::size_t>> writeControl(asio::const_buffer b) {
        // Which stream is used depends solely on whether m_controlTls exists. AUTH relies on this:
        // its 234 goes out in plain text because the TLS stream is created after it.
        if (m_controlTls) co_return co_await asio::async_write(*m_controlTls, b, use_tuple);
        co_return co_await asio::async_write(m_socket, b, use_tuple);
    }
    asio::awaitable<std::tuple<asio::error_code, std::size_t>> readControlLine() {
        // Bytes read beyond the newline stay in m_in for the next call. When the buffer reaches
        // its limit without a newline the read fails, which readLine turns into the end of the
        // connection.
        auto buffer = asio::dynamic_buffer(m_in, kMaxLine);
        if (m_controlTls) co_return co_await asio::async_read_until(*m_controlTls, buffer, "\n", use_tuple);
        co_return co_await asio::async_read_until(m_socket, buffer, "\n", use_tuple);
    }

    asio::awaitable<std::optional<std::string>> readLine(milliseconds timeout) {
        // Bytes are read only here: a whole line waiting already came with the one before.
        m_lineAhead = m_in.find('\n') != std::string::npos;
        auto r = co_await within(readControlLine(), timeout);
        if (!r || std::get<0>(*r)) co_return std::nullopt;
        std::size_t n = std::get<1>(*r);
        // The count n includes the newline. For "NOOP\r\n" it is 6, so substr keeps "NOOP\r", and
        // the carriage return is dropped after the erase. A bare newline is accepted as a line end
        // too.
        std::string line = m_in.substr(0, n - 1);
        m_in.erase(0, n);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        co_return line;
    }

    void logLine(const std::string& line) {
        {
            std::lock_guard lock(m_s.mu);
            // Logged before the command is answered, so a test can wait for a command whose reply
            // is held back or never comes.
            m_s.log.push_back({m_id, line, m_lineAhead});
        }
        m_s.cv.notify_all();
    }

    // Never answers: records whatever else arrives until the client goes away.
    asio::awaitable<void> stall() {
        auto until = std::chrono::steady_clock::now() + kStallLimit;
        while (std::chrono::steady_clock::now() < until) {
            auto left = std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
            // The remaining time is passed on each round, so lines that keep arriving do not
            // extend the limit. Reading on is also how the client's close is noticed.
            auto line = co_await readLine(left);
            if (!line) break;
            logLine(*line);
        }
        m_socket.close();
    }

    asio::awaitable<void> endless() {
        // Opens a reply line and then sends filler without a newline until the limit is reached,
        // 1024 blocks of 64 KiB, so the line never ends. The code 220 is used whatever the command
        // was.
        if (!co_await send("220 ")) co_return;
        std::string chunk(kChunk, 'a');
        for (std::size_t sent = 0; sent < kEndlessLimit; sent += chunk.size())
            if (!co_await send(chunk)) co_return;
        m_socket.close();
    }

    void recordClose(ClientClose how) {
        std::lock_guard lock(m_s.mu);
        // Connection ids start at 1 and acceptLoop appends one entry per connection, so id - 1 is
        // this session's slot.
        m_s.closes[static_cast<std::size_t>(m_id - 1)] = how;
    }

    // Replies 221, then watches how the client ends the connection.
    asio::awaitable<void> endAfterQuit() {
        asio::error_code ec;
        char probe[256];
        if (!m_controlTls) {   // a raw read would take TLS records apart
            // Non-blocking makes the read below return at once: with an end-of-file or reset if
            // the client has already gone, or with a would-block error if it is still waiting for
            // the 221.
            m_socket.non_blocking(true, ec);
            m_socket.read_some(asio::buffer(probe), ec);
            m_socket.non_blocking(false);
        }
        if (ec == asio::error::eof || ec == asio::error::connection_reset) {
            recordClose(ClientClose::BeforeReply);
            co_return;
        }
        if (!co_await reply("221 Goodbye.")) co_return;
        // Half-close as a server does after 221, so a client waiting for the end sees it,
        // and keep reading to learn whether the client answers with a FIN or a reset.
        m_socket.shutdown(tcp::socket::shutdown_send, ec);
        for (;;) {
            // Bytes that arrive are discarded; just the way the connection ends matters. On a
            // timeout nothing is recorded, so the entry stays at the Open it was created with.
            auto r = co_await within(m_socket.async_read_some(asio::buffer(probe), use_tuple), m_s.opt.ioTimeout);
            if (!r) co_return;
            auto [e, n] = *r;
            if (e == asio::error::eof) recordClose(ClientClose::Fin);
            else if (e) recordClose(ClientClose::Reset);
            if (e) co_return;
        }
    }

    bool loggedIn() const { return m_loggedIn; }
    asio::awaitable<bool> handle(const std::string& verb, const std::string& arg);
    asio::awaitable<bool> openPassive(bool extended, const std::string& arg);
    asio::awaitable<bool> openActive(bool extended, const std::string& arg);
    asio::awaitable<bool> sendData(std::string payload, const Node* file, std::uint64_t offset);
    asio::awaitable<bool> receiveData(const std::string& path, std::uint64_t offset);
    asio::awaitable<std::optional<tcp::socket>> acceptData();
    // The accepted data connection, its 150 sent and its TLS handshake done in the order
    // Options::tlsData says; nullopt when it failed (a reply has been sent if it could).
    asio::awaitable<std::unique_ptr<DataStream>> openDataStream(const char* preliminary, bool& alive);

    ServerState& m_s;
    // Session members are touched solely by coroutines on the server's thread and need no lock,
    // unlike what is reached through m_s.
    tcp::socket m_socket;
    int m_id;
    std::string m_in;
    bool m_lineAhead = false;   // the line last read had arrived with the one before it
    bool m_passiveFresh = false;   // a passive port was answered and no transfer has used it
    int m_owed226 = 0;   // repeatTransferReply copies still to send
    std::size_t m_sent = 0;
    int m_commands = 0;
    milliseconds m_trickle{0};  // the reply under way goes out byte by byte

    std::string m_cwd = "/";
    std::optional<std::string> m_user;
    bool m_anonymous = false;
    bool m_loggedIn = false;
    bool m_binary = false;
    std::uint64_t m_rest = 0;
    std::string m_hash = "SHA-1";   // HASH's selected algorithm
    std::optional<std::string> m_renameFrom;
    std::optional<tcp::acceptor> m_passive;
    std::optional<tcp::endpoint> m_active;   // named by PORT or EPRT
    // Refers to m_socket and is declared after it, so it is destroyed first. Its presence switches
    // reads and writes to TLS and makes PBSZ and PROT available.
    std::optional<asio::ssl::stream<tcp::socket&>> m_controlTls;
    bool m_protect = false;   // PROT P
};

asio::awaitable<void> Session::run() {
    int closeAt;
    std::string greeting;
    {
        std::lock_guard lock(m_s.mu);
        closeAt = m_s.closeAtCommand;
        greeting = m_s.opt.greeting;
    }
    // Returning from run() destroys the Session and with it the socket, so a plain co_return is
    // how a connection is closed throughout this function.
    if (closeAt == 0) co_return;

    // The greeting has no command, so its faults are filed under a pseudo verb and go through the
    // same plan as the rest.
    Plan g = m_s.plan(FakeFtpServer::kGreeting);
    if (g.stall) co_return co_await stall();
    if (g.delay.count() > 0) co_await pause(g.delay);
    m_trickle = g.trickle;
    if (g.endless) co_return co_await endless();
    std::string first = g.replacement ? withCrlf(*g.replacement) : withCrlf(greeting);
    if (!co_await send(first)) co_return;
    m_trickle = milliseconds{0};
    // A refusing greeting (421 ...) ends the connection; a "120 wait" before a 220 does not.
    const auto lastLine = first.size() > 2 ? first.rfind('\n', first.size() - 2) : std::string::npos;
    if (first[lastLine == std::string::npos ? 0 : lastLine + 1] != '2') co_return;

    for (;;) {
        auto line = co_await readLine(m_s.opt.ioTimeout * 6);
        if (!line) co_return;
        ++m_commands;
        logLine(*line);
        // Lines that arrived together with the one before are logged and counted but get no
        // answer, so a client that sends commands ahead waits in vain for their replies.
        if (m_lineAhead && m_s.opt.answerOnlyFirstSentTogether) continue;
        {
            std::lock_guard lock(m_s.mu);
            closeAt = m_s.closeAtCommand;
        }
        // Commands count from 1. The line is already in the log here, so the test sees the command
        // that the connection ended on.
        if (closeAt == m_commands) co_return;

        auto space = line->find(' ');
        std::string verb = upper(line->substr(0, space));
        // Everything after the first space is kept as it is, so names with spaces survive. Without
        // a space, npos makes the substr above take the whole line as the verb.
        std::string arg = space == std::string::npos ? "" : line->substr(space + 1);

        static const std::set<std::string> kUsesPassive = {"REST", "RETR", "STOR", "APPE", "LIST", "NLST", "MLSD"};
        // The flag is taken and cleared in one step. A passive port counts as unused when the very
        // next command neither starts a transfer nor is a REST; after PASV and PWD the client
        // reads the scripted late reply first and then the 257.
        const bool passiveFresh = std::exchange(m_passiveFresh, false);
        if (passiveFresh && !kUsesPassive.count(verb)) {
            if (auto late = m_s.takeScripted(m_s.unusedPassive))
                if (!co_await reply(*late)) co_return;
        }
        // REST stands between PASV and the transfer without using the port, so it passes the flag
        // on to the next command.
        m_passiveFresh = passiveFresh && verb == "REST";
        // Copies of the last 226, sent late: the client has sent its next command by now.
        for (; m_owed226 > 0; --m_owed226)
            if (!co_await reply("226 Transfer complete.")) co_return;

        Plan p = m_s.plan(verb);
        if (p.stall) co_return co_await stall();
        if (p.delay.count() > 0) co_await pause(p.delay);
        if (p.endless) co_return co_await endless();
        // Applies to whatever send() puts out for this command, and so has to be set back to zero
        // on both paths below or later replies would trickle too.
        m_trickle = p.trickle;
        if (p.replacement) {
            // Sent as the exact bytes, since overrideReply has added its CRLF already and sendRaw
            // wants none. The command itself is not carried out: a replaced CWD leaves the
            // directory unchanged.
            const bool ok = co_await send(*p.replacement);
            m_trickle = milliseconds{0};
            if (!ok) co_return;
            continue;
        }
        const bool more = co_await handle(verb, arg);
        m_trickle = milliseconds{0};
        if (!more) co_return;
    }
}

asio::awaitable<bool> Session::openPassive(bool extended, const std::string& arg) {
    if (!m_s.opt.passive) co_return co_await reply("502 Passive mode not allowed here.");
    if (extended && upper(arg) == "ALL") co_return co_await reply("200 EPSV ALL ok.");
    // The most recent of PASV, EPSV, PORT and EPRT decides, so earlier choices of either kind are
    // dropped first.
    m_passive.reset();
    m_active.reset();
    asio::error_code ec;
    tcp::acceptor a(m_socket.get_executor());
    a.open(tcp::v4(), ec);
    // Port 0 lets the system pick a free port, which is read back below for the reply.
    if (!ec) a.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), ec);
    if (!ec) a.listen(1, ec);
    if (ec) co_return co_await reply("425 Cannot open a passive port.");
    std::uint16_t port = a.local_endpoint().port();
    m_passive.emplace(std::move(a));
    std::string host = "127.0.0.1";
    {
        std::lock_guard lock(m_s.mu);
        if (m_s.passiveReply) {
            host = m_s.passiveReply->first;
            // A scripted port of 0 keeps the real one, so a test can change just the host. The
            // real port is listening in either case; the EPSV reply carries no host and takes over
            // the port alone.
            if (m_s.passiveReply->second) port = m_s.passiveReply->second;
        }
    }
    m_passiveFresh = true;
    if (extended) co_return co_await reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
    std::string h = host;
    std::replace(h.begin(), h.end(), '.', ',');
    // The port is sent as its high and low byte: 50000 becomes 195,80, since 195 * 256 + 80 =
    // 50000.
    co_return co_await reply("227 Entering Passive Mode (" + h + "," + std::to_string(port / 256) + "," +
                             std::to_string(port % 256) + ").");
}

// "h1,h2,h3,h4,p1,p2" (PORT) or "|1|address|port|" / "|2|address|port|" (EPRT).
std::optional<tcp::endpoint> parseActiveArgument(bool extended, const std::string& arg) {
    asio::error_code ec;
    if (!extended) {
        std::vector<int> n;
        std::stringstream in(arg);
        for (std::string part; std::getline(in, part, ',');) {
            // At most three digits per part keeps stoi within range, and the check below then
            // rejects values over 255.
            if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit)) return std::nullopt;
            n.push_back(std::stoi(part));
        }
        if (n.size() != 6 || std::any_of(n.begin(), n.end(), [](int v) { return v > 255; })) return std::nullopt;
        auto address = asio::ip::make_address_v4(std::to_string(n[0]) + "." + std::to_string(n[1]) + "." +
                                                 std::to_string(n[2]) + "." + std::to_string(n[3]), ec);
        if (ec) return std::nullopt;
        return tcp::endpoint(address, static_cast<std::uint16_t>(n[4] * 256 + n[5]));
    }
    if (arg.size() < 7 || arg.front() != arg.back()) return std::nullopt;
    const char d = arg.front();
    const auto a = arg.find(d, 1), b = arg.find(d, a + 1), c = arg.find(d, b + 1);
    if (a == std::string::npos || b == std::string::npos || c != arg.size() - 1) return std::nullopt;
    const std::string family = arg.substr(1, a - 1), host = arg.substr(a + 1, b - a - 1), port = arg.substr(b + 1, c - b - 1);
    // The length limit of five digits comes before stoi, so the conversion cannot overflow before
    // the value is compared with 65535.
    if ((family != "1" && family != "2") || port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), ::isdigit) || std::stoi(port) > 65535)
        return std::nullopt;
    auto address = asio::ip::make_address(host, ec);
    // Family 1 must come with an IPv4 address and family 2 with an IPv6 one.
    if (ec || address.is_v6() != (family == "2")) return std::nullopt;
    return tcp::endpoint(address, static_cast<std::uint16_t>(std::stoi(port)));
}

asio::awaitable<bool> Session::openActive(bool extended, const std::string& arg) {
    m_passive.reset();
    // A bad argument leaves m_active empty, so a transfer that follows is answered with 425
    // instead of using an older address.
    m_active = parseActiveArgument(extended, arg);
    if (!m_active) co_return co_await reply(extended ? "522 Bad EPRT argument." : "501 Bad PORT argument.");
    co_return co_await reply(extended ? "200 EPRT command successful." : "200 PORT command successful.");
}

asio::awaitable<std::optional<tcp::socket>> Session::acceptData() {
    if (m_active) {
        // The address is used for one transfer; the next one needs a new PORT or EPRT. The caller
        // has made sure that either m_active or m_passive is set.
        const tcp::endpoint to = *std::exchange(m_active, std::nullopt);
        tcp::socket socket(m_socket.get_executor());
        asio::error_code ec;
        socket.open(to.protocol(), ec);
        // An IPv4 connection leaves from the address in the options, so a test can choose which
        // source the client sees. IPv6 connections keep the system's choice.
        if (!ec && to.address().is_v4()) socket.bind(tcp::endpoint(asio::ip::make_address(m_s.opt.activeSource), 0), ec);
        if (ec) co_return std::nullopt;
        auto r = co_await within(socket.async_connect(to, use_tuple), m_s.opt.ioTimeout);
        if (!r || std::get<0>(*r)) co_return std::nullopt;
        co_return std::move(socket);
    }
    // The acceptor moves into this function and closes when it returns, so a passive port takes a
    // single connection and then stops listening.
    tcp::acceptor a = std::move(*m_passive);
    m_passive.reset();
    auto r = co_await within(a.async_accept(use_tuple), m_s.opt.ioTimeout);
    if (!r || std::get<0>(*r)) co_return std::nullopt;
    co_return std::move(std::get<1>(*r));
}

// A stalled data connection: nothing more is sent; it ends when the client closes it (or
// at the stall limit). Reading here also notices the close.
asio::awaitable<void> holdOpen(tcp::socket& data) {
    char sink[4096];
    auto until = std::chrono::steady_clock::now() + kStallLimit;
    while (std::chrono::steady_clock::now() < until) {
        auto left = std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
        // Incoming bytes are thrown away. An error, an end of file or the time limit ends the
        // wait, with the remaining time worked out anew each round.
        auto r = co_await within(data.async_read_some(asio::buffer(sink), use_tuple), left);
        if (!r || std::get<0>(*r)) break;
    }
    asio::error_code ec;
    data.close(ec);
}

void cutSocket(tcp::socket& data, DataCut how) {
    asio::error_code ec;
    // Lingering with a zero timeout makes close() send a reset instead of a normal FIN. The other
    // values shut down the sending side first, so the client sees an ordinary end of file. Errors
    // are ignored because the peer may already be gone.
    if (how == DataCut::Reset) data.set_option(asio::socket_base::linger(true, 0), ec);
    else data.shutdown(tcp::socket::shutdown_send, ec);
    data.close(ec);
}

asio::awaitable<std::unique_ptr<DataStream>> Session::openDataStream(const char* preliminary, bool& alive) {
    // The result and alive answer separate questions: null means there is no data connection,
    // while alive says whether the control connection can carry on. A failed transfer that could
    // still be answered gives null with alive true.
    alive = true;
    asio::ssl::context* tls = m_protect ? m_s.tls.get() : nullptr;
    // Just for TLS: the 150 is held back until the handshake is done. Plain connections get it
    // before the connection is accepted, whatever the option says.
    const bool helloFirst = tls && m_s.opt.tlsData == TlsData::BeforePreliminary;
    if (!helloFirst && !co_await reply(preliminary)) {
        alive = false;
        co_return nullptr;
    }
    auto socket = co_await acceptData();
    if (!socket) {
        alive = co_await reply("425 Cannot open data connection.");
        co_return nullptr;
    }
    auto data = std::make_unique<DataStream>(std::move(*socket), tls);
    // For a plain connection this returns true straight away.
    if (!co_await data->handshake(m_s.opt.ioTimeout)) {
        cutSocket(data->socket(), DataCut::Reset);
        alive = co_await reply("522 Data connection TLS negotiation failed.");
        co_return nullptr;
    }
    if (helloFirst && !co_await reply(preliminary)) {
        alive = false;
        co_return nullptr;
    }
    co_return data;
}

// The end of a data connection: an orderly one sends TLS close_notify first unless the
// script says otherwise.
asio::awaitable<void> endData(ServerState& s, DataStream& data, DataCut how) {
    // Taken before the kind of cut is looked at, so a TLS transfer that ends in a reset uses up
    // one entry as well. Plain connections leave the script untouched.
    const bool skipNotify = data.tls() && s.takeScripted(s.noCloseNotify).has_value();
    // A cut of kind Close also sends close_notify, so under TLS it looks like a proper end with
    // too few bytes. When the notice is skipped, the client sees the TCP connection end without
    // one.
    if (how == DataCut::Close && !skipNotify) co_await data.closeNotify(s.opt.ioTimeout);
    cutSocket(data.socket(), how);
}

// Sends payload (or, for a generated file, its bytes from offset) on a data connection.
asio::awaitable<bool> Session::sendData(std::string payload, const Node* file, std::uint64_t offset) {
    // Checked up front because acceptData relies on one of the two being set. The control
    // connection stays usable.
    if (!m_passive && !m_active) co_return co_await reply("425 Use PORT, EPRT, PASV or EPSV first.");
    bool alive = true;
    auto data = co_await openDataStream(m_binary ? "150 Opening BINARY mode data connection."
                                                 : "150 Opening ASCII mode data connection.",
                                        alive);
    if (!data) co_return alive;
    // The scripted reply goes out while the data connection is open and empty. No data follows;
    // the session waits for the client to close its side and then takes the next command. No cut
    // or padding is used up on this path.
    if (auto during = m_s.takeScripted(m_s.duringTransfer)) {
        if (!co_await reply(*during)) co_return false;
        co_await holdOpen(data->socket());
        co_return true;
    }

    std::optional<Cut> cut = m_s.takeCut();
    // For a generated file the total is what remains after the offset, and an offset past the end
    // leaves 0. For other files the caller has already cut the payload at the offset, so its size
    // is the total.
    std::uint64_t total = file && file->virtualSize ? *file->virtualSize - std::min(offset, *file->virtualSize)
                                                    : payload.size();
    // Listings pass a null file, so padding applies to downloads alone and its uses are not spent
    // on a LIST.
    if (file) {
        if (auto extra = m_s.takeScripted(m_s.pads)) {
            if (file->virtualSize) {
                // Generated bytes depend on position only, so raising the total makes the pattern
                // run on past the file's end. Real content has to be extended explicitly, as
                // below.
                total += *extra;
            } else {
                for (std::size_t i = 0; i < *extra; ++i) payload += FakeFtpServer::patternByte(i);
                total = payload.size();
            }
        }
    }
    std::uint64_t done = 0;
    std::string chunk;
    while (done < total) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, total - done));
        // Shrinks the block to what the cut still allows. With a cut at 100000 the blocks are
        // 65536 and 34464, and then n is 0 and the loop stops.
        if (cut) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, cut->bytes - std::min<std::uint64_t>(cut->bytes, done)));
        if (n == 0) break;  // the cut point
        if (file && file->virtualSize) {
            chunk.resize(n);
            // The position counts from the start of the file, so a download resumed with REST gets
            // the same bytes that a full one has there.
            for (std::size_t i = 0; i < n; ++i) chunk[i] = FakeFtpServer::patternByte(offset + done + i);
        } else {
            chunk.assign(payload, static_cast<std::size_t>(done), n);
        }
        auto r = co_await data->write(asio::buffer(chunk), m_s.opt.ioTimeout);
        // A client that closes early or stops reading ends up here. The data side is reset and the
        // 426 tells a client still listening on the control connection.
        if (!r || std::get<0>(*r)) {
            cutSocket(data->socket(), DataCut::Reset);
            co_return co_await reply("426 Connection closed; transfer aborted.");
        }
        done += n;
    }
    // A cut at or beyond the end of the data has no effect on the transfer, though it has been
    // used up; the transfer then ends normally below.
    if (cut && done < total) {
        if (cut->how == DataCut::Stall) {
            co_await holdOpen(data->socket());
            // Returns without a reply: after a stall the client has closed the data connection
            // itself, and the session goes on to its next command.
            co_return true;
        }
        co_await endData(m_s, *data, cut->how);
        if (cut->reply.empty()) co_return true;
        co_return co_await reply(cut->reply);
    }
    co_await endData(m_s, *data, DataCut::Close);
    // The data connection is ended before the 226 is sent. The extra copies are just noted here;
    // run() sends them when the next command arrives.
    m_owed226 = m_s.takeScripted(m_s.repeats).value_or(0);
    co_return co_await reply("226 Transfer complete.");
}

asio::awaitable<bool> Session::receiveData(const std::string& path, std::uint64_t offset) {
    if (!m_passive && !m_active) co_return co_await reply("425 Use PORT, EPRT, PASV or EPSV first.");
    bool alive = true;
    auto data = co_await openDataStream("150 Ok to send data.", alive);
    if (!data) co_return alive;
    if (auto during = m_s.takeScripted(m_s.duringTransfer)) {
        if (!co_await reply(*during)) co_return false;
        co_await holdOpen(data->socket());
        co_return true;
    }

    std::optional<Cut> cut = m_s.takeCut();
    std::string received;
    bool complete = false, cutShort = false, failed = false;
    std::vector<char> buf(kChunk);
    while (received.size() < kMaxUpload) {
        std::size_t want = buf.size();
        if (cut) {
            // Tested before reading, so a cut of 0 bytes breaks off before the first one is taken.
            // If the client finishes earlier than the cut, the upload counts as complete.
            if (received.size() >= cut->bytes) {
                cutShort = true;
                break;
            }
            // The read is limited to what is left, so exactly cut->bytes bytes are taken, not a
            // whole buffer more.
            want = std::min(want, cut->bytes - received.size());
        }
        auto r = co_await data->readSome(asio::buffer(buf.data(), want), m_s.opt.ioTimeout);
        if (!r) {
            failed = true;
            break;
        }
        auto [ec, n] = *r;
        // Appended before the error is looked at, so bytes delivered together with an error are
        // kept.
        received.append(buf.data(), n);
        // In stream mode the end of the connection marks the end of the file. A TLS client that
        // closes without close_notify is reported as a truncated stream and is accepted as
        // finished too.
        if (ec == asio::error::eof || (data->tls() && ec == asio::ssl::error::stream_truncated)) {
            complete = true;
            break;
        }
        if (ec) {
            failed = true;
            break;
        }
    }
    // Also catches the loop ending at kMaxUpload, where none of the flags has been set.
    if (!complete && !cutShort) failed = true;
    if (cutShort && cut->how == DataCut::Stall) {
        // Stop reading: the client's writes back up until it gives up and closes.
        co_await pause(kStallLimit);
        // The data stream is a local of this coroutine, so waiting here is what keeps the
        // connection open. Nothing is stored, and false ends the control connection as well.
        co_return false;
    }
    if (complete) co_await data->closeNotify(m_s.opt.ioTimeout);
    cutSocket(data->socket(), cutShort ? cut->how : failed ? DataCut::Reset : DataCut::Close);
    {
        std::lock_guard lock(m_s.mu);
        // Creates the node if it is new. What arrived is stored even when the upload failed or was
        // cut, as a real server leaves a partial file; Upload's last field tells the cases apart.
        Node& n = m_s.tree[path];
        std::string old = n.virtualSize ? std::string() : n.content;
        if (n.virtualSize) {
            // A generated file cannot be appended to, so the part before the offset is turned into
            // real bytes first.
            old.resize(static_cast<std::size_t>(std::min<std::uint64_t>(*n.virtualSize, offset)));
            for (std::size_t i = 0; i < old.size(); ++i) old[i] = FakeFtpServer::patternByte(i);
        }
        // Keeps the old bytes up to the offset and puts the new ones after them: with 10 bytes
        // stored, REST 4 and 6 received, the result is 4 old and 6 new. Without REST the offset is
        // 0 and nothing old remains. An offset past the end is treated as the end.
        old.resize(static_cast<std::size_t>(std::min<std::uint64_t>(old.size(), offset)));
        n = Node{};
        n.content = old + received;
        // Records the bytes of this transfer by themselves, without the part kept from before.
        m_s.uploads.push_back({path, received, complete});
    }
    m_s.cv.notify_all();
    if (cutShort) {
        if (cut->reply.empty()) co_return true;
        co_return co_await reply(cut->reply);
    }
    if (failed) co_return co_await reply("426 Connection closed; transfer aborted.");
    co_return co_await reply("226 Transfer complete.");
}

// Carries out one command and sends its reply. The result says whether run() should go on: false
// comes from QUIT, a failed TLS handshake or a control connection that could not be written to.
// The order of the tests matters, since those above the login check work without a login.
asio::awaitable<bool> Session::handle(const std::string& verb, const std::string& arg) {
    if (verb == "QUIT") {
        co_await endAfterQuit();
        co_return false;
    }
    if (verb == "USER") {
        // A new USER ends the old login at once, even if the PASS that follows is wrong.
        m_loggedIn = false;
        m_user = arg;
        std::string lower = upper(arg);
        m_anonymous = m_s.opt.allowAnonymous && (lower == "ANONYMOUS" || lower == "FTP");
        co_return co_await reply(m_anonymous ? "331 Anonymous login ok, send your e-mail address as password."
                                             : "331 Please specify the password.");
    }
    if (verb == "PASS") {
        if (!m_user) co_return co_await reply("503 Login with USER first.");
        // An anonymous login takes whatever password is given. The stored name is cleared below,
        // so a second PASS without a new USER gets 503.
        m_loggedIn = m_anonymous || (*m_user == m_s.opt.user && arg == m_s.opt.password);
        m_user.reset();
        co_return co_await reply(m_loggedIn ? "230 Login successful." : "530 Login incorrect.");
    }
    if (verb == "SYST") co_return co_await reply("215 UNIX Type: L8");
    if (verb == "NOOP") co_return co_await reply("200 NOOP ok.");
    if (verb == "FEAT") {
        // The list follows the options, so a feature switched off for a test is not advertised
        // either. The optional parts are inserted so that the names stay in alphabetical order up
        // to MLST.
        std::string f = "211-Features:\r\n EPRT\r\n EPSV\r\n MDTM\r\n PASV\r\n REST STREAM\r\n";
        if (m_s.opt.size) f += " SIZE\r\n";
        f += " UTF8\r\n";
        if (m_s.opt.mlsd) f += " MLST type*;size*;modify*;\r\n";
        if (m_s.tls) f += " AUTH TLS\r\n PBSZ\r\n PROT\r\n";
        switch (m_s.opt.checksums) {
        case Checksums::None: break;
        case Checksums::Hash: f += " HASH " + std::string(m_hash == "SHA-1" ? "SHA-1*;SHA-256;MD5" : "SHA-1;SHA-256*;MD5") + "\r\n"; break;
        case Checksums::XSha256: f += " XSHA1\r\n XSHA256\r\n"; break;
        case Checksums::XMd5: f += " XMD5\r\n"; break;
        }
        co_return co_await send(f + "211 End\r\n");
    }
    // Stands before the general OPTS branch, which would refuse it. The prefix is five characters
    // including the space, so substr(5) is the algorithm name.
    if (verb == "OPTS" && m_s.opt.checksums == Checksums::Hash && upper(arg).rfind("HASH ", 0) == 0) {
        const std::string algo = upper(arg.substr(5));
        if (!hashByName(algo)) co_return co_await reply("501 Unknown algorithm.");
        m_hash = algo;
        co_return co_await reply("200 " + algo);
    }
    if (verb == "OPTS") {
        co_return co_await reply(upper(arg) == "UTF8 ON" ? "200 UTF8 set to on." : "501 Option not understood.");
    }
    if (verb == "AUTH" && m_s.tls && upper(arg) == "TLS" && !m_controlTls) {
        // Must go out before the TLS stream is created, because writeControl encrypts as soon as
        // m_controlTls exists and the client expects this reply in plain text.
        if (!co_await reply("234 Proceed with negotiation.")) co_return false;
        m_controlTls.emplace(m_socket, *m_s.tls);
        auto r = co_await within(m_controlTls->async_handshake(asio::ssl::stream_base::server, use_tuple),
                                 m_s.opt.ioTimeout);
        // A failed or overdue handshake closes the connection, since neither side can go back to
        // plain text at this point.
        co_return r && !std::get<0>(*r);
    }
    if (verb == "AUTH") co_return co_await reply("502 Command not implemented.");
    if (verb == "PBSZ" && m_controlTls) co_return co_await reply("200 PBSZ=0");
    if (verb == "PROT" && m_controlTls) {
        const std::string level = upper(arg);
        if (level != "P" && level != "C") co_return co_await reply("536 Protection level not supported.");
        // Takes effect at the next openDataStream; the control connection is not affected.
        m_protect = level == "P";
        co_return co_await reply("200 Protection level set.");
    }
    // The commands below need a login, unknown ones included: before login those get 530 and not
    // 500.
    if (!m_loggedIn) co_return co_await reply("530 Please login with USER and PASS.");

    if (verb == "PWD" || verb == "XPWD") co_return co_await reply("257 " + quotePath(m_cwd) + " is the current directory.");
    if (verb == "CWD" || verb == "CDUP") {
        std::string target = resolve(m_cwd, verb == "CDUP" ? ".." : arg);
        bool ok;
        {
            std::lock_guard lock(m_s.mu);
            const auto node = m_s.lookup(target);
            ok = node && node->dir;
        }
        if (!ok) co_return co_await reply("550 Failed to change directory.");
        // Keeps the path as the client named it, links included, so PWD repeats that name. Links
        // are followed afresh at each lookup.
        m_cwd = target;
        co_return co_await reply("250 Directory successfully changed.");
    }
    if (verb == "TYPE") {
        std::string t = upper(arg);
        if (t == "I" || t == "L 8") m_binary = true;
        else if (t == "A" || t == "A N") m_binary = false;
        else co_return co_await reply("504 Type not supported.");
        co_return co_await reply(m_binary ? "200 Switching to Binary mode." : "200 Switching to ASCII mode.");
    }
    if (verb == "PORT") co_return co_await openActive(false, arg);
    if (verb == "EPRT") co_return co_await openActive(true, arg);
    if (verb == "PASV") co_return co_await openPassive(false, arg);
    if (verb == "EPSV") co_return co_await openPassive(true, arg);
    if (verb == "REST") {
        // Nineteen digits at most fit into 64 bits, so the stoull below cannot overflow.
        if (arg.empty() || arg.size() > 19 || !std::all_of(arg.begin(), arg.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
            co_return co_await reply("501 Bad restart point.");
        // Held until the next RETR or STOR, which takes it and sets it back to 0 even when it
        // refuses the file.
        m_rest = std::stoull(arg);
        co_return co_await reply("350 Restarting at " + arg + ". Send STOR or RETR.");
    }
    if (verb == "LIST" || verb == "NLST" || verb == "MLSD") {
        if (verb == "MLSD" && !m_s.opt.mlsd) co_return co_await reply("500 Unknown command.");
        std::string a = arg;
        // "LIST -la dir": options are ignored, as most servers do
        while (verb != "MLSD" && !a.empty() && a[0] == '-') {
            // Drops one option word per round: "-la dir" becomes "dir", and "-la" alone becomes
            // empty, which resolves to the current directory.
            auto sp = a.find(' ');
            a = sp == std::string::npos ? "" : a.substr(sp + 1);
        }
        std::string target = resolve(m_cwd, a);
        std::string payload;
        bool found = true;
        {
            // The listing is built completely under the lock and sent after it is released,
            // because sendData suspends.
            std::lock_guard lock(m_s.mu);
            const auto node = m_s.lookup(target);
            // Scripted listings are found under the folder's real path, so they also show when the
            // folder is reached through a link. They replace LIST and MLSD output; NLST is built
            // from the tree.
            auto raw = m_s.rawListings.find(m_s.real(target));
            auto rawMlsd = m_s.rawMlsdListings.find(m_s.real(target));
            if (!node) found = false;
            else if (verb == "LIST" && raw != m_s.rawListings.end()) payload = raw->second;
            else if (verb == "MLSD" && rawMlsd != m_s.rawMlsdListings.end()) payload = rawMlsd->second;
            else if (node->dir)
                for (const auto& [name, child] : m_s.children(target)) payload += m_s.listLine(name, child, verb);
            else if (verb == "MLSD") found = false;  // RFC 3659: MLSD of a file is an error
            else payload = m_s.listLine(verb == "NLST" ? a : baseName(target), *node, verb);
        }
        if (!found) {
            // The announced port or address is dropped with the refusal, so the client has to send
            // a new PASV or PORT before its next transfer.
            m_passive.reset();
            m_active.reset();
            co_return co_await reply("550 No such file or directory.");
        }
        co_return co_await sendData(std::move(payload), nullptr, 0);
    }
    if (verb == "RETR") {
        std::string target = resolve(m_cwd, arg);
        std::optional<Node> file;
        {
            std::lock_guard lock(m_s.mu);
            const auto node = m_s.lookup(target);
            // A copy of the node, so the download keeps its bytes even if the file is changed or
            // deleted while it runs.
            if (node && !node->dir) file = node;
        }
        std::uint64_t offset = std::exchange(m_rest, 0);
        if (!file) {
            m_passive.reset();
            m_active.reset();
            co_return co_await reply("550 Failed to open file.");
        }
        // An offset at or past the end gives an empty payload, and the transfer succeeds with no
        // bytes. Generated files leave it empty and are produced block by block in sendData.
        std::string payload = file->virtualSize ? std::string()
                              : offset < file->content.size() ? file->content.substr(offset) : std::string();
        // The pointer refers to a local of this coroutine, which stays alive until the awaited
        // sendData is finished.
        co_return co_await sendData(std::move(payload), &*file, offset);
    }
    if (verb == "STOR") {
        std::string target = resolve(m_cwd, arg);
        bool ok;
        {
            std::lock_guard lock(m_s.mu);
            // The parent folder must exist already; an upload does not create it. An existing file
            // may be overwritten, an existing folder may not.
            auto parent = m_s.tree.find(parentOf(target));
            auto it = m_s.tree.find(target);
            ok = target != "/" && parent != m_s.tree.end() && parent->second.dir &&
                 (it == m_s.tree.end() || !it->second.dir);
        }
        std::uint64_t offset = std::exchange(m_rest, 0);
        if (!ok) {
            m_passive.reset();
            m_active.reset();
            co_return co_await reply("553 Could not create file.");
        }
        co_return co_await receiveData(target, offset);
    }

    // The remaining commands act on the tree at once.
    std::string target = resolve(m_cwd, arg);
    std::string answer;
    {
        // The branches below just fill in the answer. The reply is sent after this block, so the
        // lock is not held while the coroutine is suspended.
        std::lock_guard lock(m_s.mu);
        auto& tree = m_s.tree;
        auto it = tree.find(target);
        bool isFile = it != tree.end() && !it->second.dir;
        bool isDir = it != tree.end() && it->second.dir;
        auto parent = tree.find(parentOf(target));
        bool parentIsDir = parent != tree.end() && parent->second.dir;
        if (verb == "SIZE" && !m_s.opt.size) {
            answer = "500 Unknown command.";
        } else if (verb == "SIZE") {
            answer = isFile ? "213 " + std::to_string(it->second.size()) : "550 Could not get file size.";
        } else if (verb == "MDTM") {
            answer = isFile ? "213 " + mlstTime(it->second.mtime) : "550 Could not get file modification time.";
        } else if (verb == "MKD" || verb == "XMKD") {
            if (it != tree.end() || target == "/") {
                // The text comes from the options because servers differ in how they report an
                // existing folder.
                answer = m_s.opt.mkdExistsReply;
            } else if (!parentIsDir) {
                answer = "550 Create directory operation failed.";
            } else {
                tree[target].dir = true;
                answer = "257 " + quotePath(target) + " created";
            }
        } else if (verb == "RMD" || verb == "XRMD") {
            // A folder with contents is refused; otherwise its children would stay in the tree
            // without a parent.
            if (!isDir || target == "/" || !m_s.children(target).empty()) {
                answer = "550 Remove directory operation failed.";
            } else {
                tree.erase(it);
                answer = "250 Remove directory operation successful.";
            }
        } else if (verb == "DELE") {
            if (!isFile) {
                answer = "550 Delete operation failed.";
            } else {
                tree.erase(it);
                answer = "250 Delete operation successful.";
            }
        } else if (verb == "RNFR") {
            if (it == tree.end() || target == "/") {
                answer = "550 RNFR command failed.";
            } else {
                // Remembers the path and not the node, so RNTO has to check again that it still
                // exists.
                m_renameFrom = target;
                answer = "350 Ready for RNTO.";
            }
        } else if (verb == "RNTO") {
            auto from = std::exchange(m_renameFrom, std::nullopt);
            if (!from) {
                answer = "503 RNFR required first.";
            } else if (!parentIsDir || isDir || target == *from ||
                       target.compare(0, from->size() + 1, *from + "/") == 0 || !tree.count(*from)) {
                answer = "550 Rename failed.";
            } else {
                // Move the node and everything below it.
                std::vector<std::pair<std::string, Node>> moved;
                // Nodes are taken out first and put back in a second pass; inserting during the
                // walk could make the loop meet entries it has just moved. Renaming "/a" to "/x"
                // turns "/a/b" into "/x" + "/b", while "/ab" fails the test with the slash and
                // stays.
                for (auto i = tree.begin(); i != tree.end();) {
                    if (i->first == *from || i->first.compare(0, from->size() + 1, *from + "/") == 0) {
                        moved.emplace_back(target + i->first.substr(from->size()), std::move(i->second));
                        i = tree.erase(i);
                    } else {
                        ++i;
                    }
                }
                for (auto& [p, n] : moved) tree[p] = std::move(n);
                answer = "250 Rename successful.";
            }
        } else if (verb == "ABOR") {
            answer = "225 No transfer to abort.";
        } else if ((verb == "HASH" && m_s.opt.checksums == Checksums::Hash) ||
                   ((verb == "XSHA256" || verb == "XSHA1") && m_s.opt.checksums == Checksums::XSha256) ||
                   (verb == "XMD5" && m_s.opt.checksums == Checksums::XMd5)) {
            const std::string algo = verb == "HASH" ? m_hash : verb == "XSHA256" ? "SHA-256" : verb == "XSHA1" ? "SHA-1" : "MD5";
            if (!isFile) {
                answer = "550 Not a file.";
            } else {
                std::string hex = digestHex(it->second, hashByName(algo));
                // Changes the first digit to another valid one, so the digest has the right form
                // and length but does not match the file.
                if (m_s.wrongDigests) hex[0] = hex[0] == '0' ? '1' : '0';
                if (verb == "HASH")
                    answer = "213 " + algo + " 0-" + std::to_string(it->second.size()) + " " + hex + " " + arg;
                else if (verb == "XMD5")
                    answer = "213 " + upper(hex) + " " + arg;
                else
                    answer = "213 " + hex;
            }
        } else {
            answer = "500 Unknown command.";
        }
        // RNTO has to follow its RNFR: a command handled in this last part clears the remembered
        // name, as RNTO itself has already done above.
        if (verb != "RNFR" && verb != "RNTO") m_renameFrom.reset();
    }
    co_return co_await reply(answer);
}

asio::awaitable<void> session(ServerState& state, tcp::socket socket, int id) {
    // The Session lives in this coroutine's frame. When run() returns or throws, its destructor
    // closes the socket and lowers the count of open connections.
    Session s(state, std::move(socket), id);
    co_await s.run();
}

asio::awaitable<void> acceptLoop(ServerState& state, tcp::acceptor acceptor) {
    int failures = 0;
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
        // The acceptor was closed or its operation cancelled, so there is nothing left to wait
        // for.
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) {
            if (++failures > 100) co_return;  // e.g. out of descriptors: give up, don't spin
            continue;
        }
        // The limit counts failures in a row, so one success starts it over.
        failures = 0;
        int id;
        {
            std::lock_guard lock(state.mu);
            // The id, the open count and the closes entry are made in one locked step before the
            // session starts, so the test thread cannot see a connection without its entry and the
            // session can rely on slot id - 1.
            id = ++state.connections;
            ++state.open;
            state.closes.push_back(ClientClose::Open);
        }
        state.cv.notify_all();
        // Sessions run side by side on the one thread. The handler ignores the exception, so a
        // throw ends that session without stopping the accept loop.
        asio::co_spawn(acceptor.get_executor(), session(state, std::move(socket), id),
                       [](std::exception_ptr) {});
    }
}

// The offered groups of a ClientHello, read from its raw extensions: supported_groups is a
// 2-byte length and 2-byte code points; key_share a 2-byte length and entries of a 2-byte
// group, a 2-byte key length and the key.
ClientHello readClientHello(SSL* ssl) {
    ClientHello hello;
    // Reads a 16-bit number in network byte order: the bytes 0x00 0x1d give 0x001d, which
    // tlsGroupName calls X25519.
    auto u16 = [](const unsigned char* p) { return (p[0] << 8) | p[1]; };
    const unsigned char* ext = nullptr;
    std::size_t len = 0;
    if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_supported_groups, &ext, &len) == 1 && len >= 2) {
        // The length given inside the extension is limited to the bytes really present, so a wrong
        // value cannot lead the loop beyond the extension.
        const std::size_t n = std::min<std::size_t>(u16(ext), len - 2);
        for (std::size_t i = 0; i + 1 < n; i += 2)
            hello.supportedGroups.push_back(u16(ext + 2 + i));
    }
    if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_key_share, &ext, &len) == 1 && len >= 2) {
        // Here end counts from the start of the extension, hence the + 2 for the length field that
        // i also starts behind.
        const std::size_t end = std::min<std::size_t>(u16(ext), len - 2) + 2;
        for (std::size_t i = 2; i + 4 <= end;) {
            hello.keyShares.push_back(u16(ext + i));
            // Moves past the group, the length field and the key itself: a 32-byte key advances by
            // 36. The loop condition makes sure that the four header bytes lie inside before they
            // are read.
            i += 4 + static_cast<std::size_t>(u16(ext + i + 2));
        }
    }
    return hello;
}

}  // namespace

// Takes the code points that readClientHello records; one that is not listed gives an empty
// string, not an error.
std::string tlsGroupName(int codePoint) {
    switch (codePoint) {
    case 0x0017: return "P-256";
    case 0x0018: return "P-384";
    case 0x0019: return "P-521";
    case 0x001d: return "X25519";
    case 0x001e: return "X448";
    case 0x0100: return "ffdhe2048";
    case 0x0101: return "ffdhe3072";
    case 0x0102: return "ffdhe4096";
    default: return {};
    }
}

// Owns the shared state, the io_context and its thread. The state is declared first and so is
// destroyed last, after the sessions that refer to it.
struct FakeFtpServer::Impl {
    ServerState s;
    std::unique_ptr<asio::io_context> ioc;
    std::thread thread;
    std::uint16_t port = 0;

    explicit Impl(Options o) : s(std::move(o)) {}

    void start() {
        if (s.opt.tls) {
            s.tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
            s.certificateSha256 = makeCertificate(*s.tls);
            SSL_CTX* native = s.tls->native_handle();
            if (!s.opt.tlsGroups.empty()) SSL_CTX_set1_groups_list(native, s.opt.tlsGroups.c_str());
            if (s.opt.tlsMaxVersion) {
                // Old protocol versions use algorithms that OpenSSL refuses at its usual security
                // level, so both the level and the lower version bound are opened up before the
                // maximum is set. This happens just when a test asks for a maximum version.
                SSL_CTX_set_security_level(native, 0);
                SSL_CTX_set_min_proto_version(native, 0);
                SSL_CTX_set_max_proto_version(native, s.opt.tlsMaxVersion);
                SSL_CTX_set_cipher_list(native, "ALL:@SECLEVEL=0");
            }
            // The callback runs when a ClientHello arrives, before a version or cipher has been
            // agreed, so handshakes that fail later are recorded too. It must be a plain function,
            // so the state comes in through the last argument.
            SSL_CTX_set_client_hello_cb(
                native,
                [](SSL* ssl, int*, void* arg) {
                    auto& state = *static_cast<ServerState*>(arg);
                    ClientHello hello = readClientHello(ssl);
                    // This runs on the server thread in the middle of a handshake. It can take the
                    // lock because no coroutine keeps it while awaiting.
                    std::lock_guard lock(state.mu);
                    ++state.clientHellos;
                    state.hellos.push_back(std::move(hello));
                    return SSL_CLIENT_HELLO_SUCCESS;
                },
                &s);
        }
        ioc = std::make_unique<asio::io_context>(1);
        // The listening socket exists and its port is known before the thread starts. port()
        // therefore needs no lock, and a client can connect as soon as the constructor returns.
        tcp::acceptor acceptor(*ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = acceptor.local_endpoint().port();
        asio::co_spawn(*ioc, acceptLoop(s, std::move(acceptor)), asio::detached);
        thread = std::thread([this] { ioc->run(); });
    }

    ~Impl() {
        if (!ioc) return;
        // The order matters: stop makes run() return, join waits until no coroutine is executing,
        // and then the context can be destroyed from this thread.
        ioc->stop();
        if (thread.joinable()) thread.join();
        ioc.reset();  // destroys the suspended sessions while the state they count is alive
    }
};

FakeFtpServer::FakeFtpServer(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {
    m_impl->start();
}

FakeFtpServer::~FakeFtpServer() = default;

std::uint16_t FakeFtpServer::port() const { return m_impl->port; }

std::string FakeFtpServer::certificateSha256() const { return m_impl->s.certificateSha256; }

void FakeFtpServer::endTlsDataWithoutCloseNotify(int uses) {
    std::lock_guard lock(m_impl->s.mu);
    // The true is a filler; endData just checks whether an entry is there.
    m_impl->s.noCloseNotify.emplace_back(true, uses);
}

char FakeFtpServer::patternByte(std::uint64_t i) {
    // The second term shifts the sequence from one block of 256 to the next: position 0 gives 13
    // and position 256 gives 20. Data from the wrong offset therefore differs even when it is off
    // by a whole block.
    return static_cast<char>((i * 131 + (i >> 8) * 7 + 13) & 0xFF);
}

namespace {
void makeParents(std::map<std::string, Node>& tree, const std::string& path, std::int64_t mtime) {
    // Walks up to the root: for "/a/b/c" it visits "/a/b", "/a" and "/". Existing folders keep
    // their time, and a file that stands in the way becomes a folder.
    for (std::string p = parentOf(path); ; p = parentOf(p)) {
        Node& n = tree[p];
        if (!n.dir) {
            n = Node{};
            n.dir = true;
            n.mtime = mtime;
        }
        if (p == "/") break;
    }
}
}  // namespace

void FakeFtpServer::addFile(const std::string& path, std::string content, std::int64_t mtime) {
    std::string p = resolve("/", path);
    std::lock_guard lock(m_impl->s.mu);
    makeParents(m_impl->s.tree, p, mtime);
    Node n;
    n.content = std::move(content);
    // A file or folder already stored at this path is replaced by the new node.
    n.mtime = mtime;
    m_impl->s.tree[p] = std::move(n);
}

void FakeFtpServer::addSizedFile(const std::string& path, std::uint64_t size, std::int64_t mtime) {
    std::string p = resolve("/", path);
    std::lock_guard lock(m_impl->s.mu);
    makeParents(m_impl->s.tree, p, mtime);
    Node n;
    n.virtualSize = size;
    n.mtime = mtime;
    m_impl->s.tree[p] = std::move(n);
}

void FakeFtpServer::addDirectory(const std::string& path, std::int64_t mtime) {
    std::string p = resolve("/", path);
    std::lock_guard lock(m_impl->s.mu);
    if (p != "/") makeParents(m_impl->s.tree, p, mtime);
    Node& n = m_impl->s.tree[p];
    // An existing folder is reset to the given time. Its contents stay, because they are separate
    // entries of the tree.
    n = Node{};
    n.dir = true;
    n.mtime = mtime;
}

void FakeFtpServer::setRawListing(const std::string& directory, std::string text) {
    std::string p = resolve("/", directory);
    std::lock_guard lock(m_impl->s.mu);
    auto it = m_impl->s.tree.find(p);
    // Creates the folder if needed, because a listing is served only for a path that lookup finds.
    if (it == m_impl->s.tree.end() || !it->second.dir) {
        if (p != "/") makeParents(m_impl->s.tree, p, kDefaultTime);
        Node& n = m_impl->s.tree[p];
        n = Node{};
        n.dir = true;
    }
    m_impl->s.rawListings[p] = std::move(text);
}

void FakeFtpServer::addLink(const std::string& path, const std::string& target) {
    std::string p = resolve("/", path);
    std::lock_guard lock(m_impl->s.mu);
    makeParents(m_impl->s.tree, p, kDefaultTime);
    Node& n = m_impl->s.tree[p];
    n = Node{};
    // The link gets a folder node of its own so that it appears in its parent's listing. Entering
    // it goes through links instead, in real().
    n.dir = true;
    // A relative target counts from the folder that holds the link: "../b" for "/a/cur" leads to
    // "/b". The target need not exist yet.
    m_impl->s.links[p] = resolve(parentOf(p), target);
}

void FakeFtpServer::addWideTree(const std::string& root, int width) {
    std::string p = resolve("/", root);
    std::lock_guard lock(m_impl->s.mu);
    if (p != "/") makeParents(m_impl->s.tree, p, kDefaultTime);
    m_impl->s.tree[p].dir = true;
    // There is one wide tree at a time, so a second call replaces the first. Just the root is
    // stored; the folders below are worked out by generated() and children(), and so the depth is
    // unlimited.
    m_impl->s.wideRoot = p;
    m_impl->s.wideWidth = width;
}

void FakeFtpServer::setRawMlsdListing(const std::string& directory, std::string text) {
    // Used here to create the folder. It takes the lock itself, so it has to be called before this
    // method does. The empty LIST text it stores is removed again below, so LIST goes back to the
    // generated output.
    setRawListing(directory, std::string());
    std::lock_guard lock(m_impl->s.mu);
    auto& raw = m_impl->s.rawListings;
    raw.erase(resolve("/", directory));
    m_impl->s.rawMlsdListings[resolve("/", directory)] = std::move(text);
}

bool FakeFtpServer::exists(const std::string& path) const {
    std::lock_guard lock(m_impl->s.mu);
    // Looks at stored nodes alone, under the path as given: links are not followed, and folders
    // below the root of a wide tree do not count.
    return m_impl->s.tree.count(resolve("/", path)) != 0;
}

std::optional<std::string> FakeFtpServer::fileContent(const std::string& path) const {
    std::lock_guard lock(m_impl->s.mu);
    auto it = m_impl->s.tree.find(resolve("/", path));
    if (it == m_impl->s.tree.end() || it->second.dir) return std::nullopt;
    if (!it->second.virtualSize) return it->second.content;
    // A generated file is written out in full here, so the whole size is allocated.
    std::string out(static_cast<std::size_t>(*it->second.virtualSize), '\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = patternByte(i);
    return out;
}

void FakeFtpServer::overrideReply(const std::string& verb, std::string text, int uses) {
    // Makes a proper reply line of the text and leaves the rest to sendRaw, which takes the bytes
    // as they are and also stores the verb in upper case to match what run() looks up.
    sendRaw(verb, withCrlf(std::move(text)), uses);
}

void FakeFtpServer::sendRaw(const std::string& verb, std::string bytes, int uses) {
    std::lock_guard lock(m_impl->s.mu);
    m_impl->s.rules.push_back({RuleKind::Replace, upper(verb), std::move(bytes), milliseconds{0}, uses});
}

void FakeFtpServer::delayReply(const std::string& verb, milliseconds delay, int uses) {
    std::lock_guard lock(m_impl->s.mu);
    m_impl->s.rules.push_back({RuleKind::Delay, upper(verb), {}, delay, uses});
}

void FakeFtpServer::stallOn(const std::string& verb, int uses) {
    std::lock_guard lock(m_impl->s.mu);
    m_impl->s.rules.push_back({RuleKind::Stall, upper(verb), {}, milliseconds{0}, uses});
}

void FakeFtpServer::endlessReplyOn(const std::string& verb, int uses) {
    std::lock_guard lock(m_impl->s.mu);
    m_impl->s.rules.push_back({RuleKind::Endless, upper(verb), {}, milliseconds{0}, uses});
}

void FakeFtpServer::closeControlAtCommand(int n) {
    std::lock_guard lock(m_impl->s.mu);
    m_impl->s.closeAtCommand = n;
}

void FakeFtpServer::closeControlAfterBytes(std::size_t n) {
    std::lock_guard lock(m_impl->s.mu);
    m_impl->s.closeAfterBytes = n;
}

void FakeFtpServer::cutDataAfter(std::size_t n, DataCut how, std::string controlReply, int uses) {
    std::lock_guard lock(m_impl->s.mu);
    // An empty reply stays empty and does not become a bare CRLF, because the transfer code reads
    // empty as "send nothing".
    m_impl->s.cuts.push_back({n, how, controlReply.empty() ? std::string() : withCrlf(std::move(controlReply)), uses});
}

void FakeFtpServer::setPassiveReply(const std::string& host, std::uint16_t port) {
    std::lock_guard lock(m_impl->s.mu);
    m_impl->s.passiveReply = std::make_pair(host, port);
}

void FakeFtpServer::trickleReply(const std::string& verb, milliseconds interval, int uses) {
    std::lock_guard lock(m_impl->s.mu);
    m_impl->s.rules.push_back({RuleKind::Trickle, upper(verb), {}, interval, uses});
}

void FakeFtpServer::replyDuringTransfer(std::string reply, int uses) {
    std::lock_guard lock(m_impl->s.mu);
    m_impl->s.duringTransfer.emplace_back(std::move(reply), uses);
}

void FakeFtpServer::answerUnusedPassiveLater(std::string reply, int uses) {
    std::lock_guard lock(m_impl->s.mu);
    m_impl->s.unusedPassive.emplace_back(std::move(reply), uses);
}

void FakeFtpServer::repeatTransferReply(int copies, int uses) {
    std::lock_guard lock(m_impl->s.mu);
    // The copies come on top of the normal 226 and are taken by a download or listing that ends
    // normally, not by an upload.
    m_impl->s.repeats.emplace_back(copies, uses);
}

void FakeFtpServer::padDataWith(std::size_t extra, int uses) {
    std::lock_guard lock(m_impl->s.mu);
    m_impl->s.pads.emplace_back(extra, uses);
}

std::vector<ClientClose> FakeFtpServer::clientCloses() const {
    std::lock_guard lock(m_impl->s.mu);
    return m_impl->s.closes;
}

void FakeFtpServer::setGreeting(std::string text) {
    std::lock_guard lock(m_impl->s.mu);
    m_impl->s.opt.greeting = std::move(text);
}

void FakeFtpServer::answerWrongDigests(bool wrong) {
    std::lock_guard lock(m_impl->s.mu);
    m_impl->s.wrongDigests = wrong;
}

void FakeFtpServer::clearFaults() {
    // Takes back the scripted faults, but not the tree, the scripted listings, the greeting, the
    // wrong digests or the logs. A session that is already stalling has taken its plan and carries
    // on.
    std::lock_guard lock(m_impl->s.mu);
    m_impl->s.rules.clear();
    m_impl->s.cuts.clear();
    m_impl->s.closeAtCommand = -1;
    m_impl->s.closeAfterBytes.reset();
    m_impl->s.passiveReply.reset();
    m_impl->s.duringTransfer.clear();
    m_impl->s.unusedPassive.clear();
    m_impl->s.pads.clear();
    m_impl->s.repeats.clear();
    m_impl->s.noCloseNotify.clear();
}

std::vector<LoggedCommand> FakeFtpServer::commandLog() const {
    std::lock_guard lock(m_impl->s.mu);
    // Returns a copy made under the lock, so the caller can go through it while sessions add more.
    return m_impl->s.log;
}

std::vector<std::string> FakeFtpServer::commands() const {
    std::lock_guard lock(m_impl->s.mu);
    std::vector<std::string> out;
    for (const auto& c : m_impl->s.log) out.push_back(c.line);
    return out;
}

std::vector<Upload> FakeFtpServer::uploads() const {
    std::lock_guard lock(m_impl->s.mu);
    return m_impl->s.uploads;
}

int FakeFtpServer::clientHellos() const {
    std::lock_guard lock(m_impl->s.mu);
    return m_impl->s.clientHellos;
}

std::vector<ClientHello> FakeFtpServer::clientHelloLog() const {
    std::lock_guard lock(m_impl->s.mu);
    return m_impl->s.hellos;
}

int FakeFtpServer::connectionCount() const {
    std::lock_guard lock(m_impl->s.mu);
    return m_impl->s.connections;
}

int FakeFtpServer::openConnections() const {
    std::lock_guard lock(m_impl->s.mu);
    return m_impl->s.open;
}

bool FakeFtpServer::waitForCommands(std::size_t n, milliseconds timeout) const {
    std::unique_lock lock(m_impl->s.mu);
    // Counts commands from the server's start over all connections, not from this call. The result
    // is false if the time runs out first.
    return m_impl->s.cv.wait_for(lock, timeout, [&] { return m_impl->s.log.size() >= n; });
}

bool FakeFtpServer::waitForNoConnections(milliseconds timeout) const {
    std::unique_lock lock(m_impl->s.mu);
    // True at once when nobody has connected yet, so a test that expects a client should first see
    // it arrive.
    return m_impl->s.cv.wait_for(lock, timeout, [&] { return m_impl->s.open == 0; });
}

}  // namespace fakeftp
