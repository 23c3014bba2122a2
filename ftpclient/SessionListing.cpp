// Directory listings: MLSD when the server has it, LIST otherwise, parsed into entries;
// links to directories found by changing into them.
#include "ftpclient/Session.h"

#include "ftpclient/Command.h"
#include "ftpclient/Error.h"
#include "ftpclient/ListingParser.h"
#include "ftpclient/SearchPattern.h"

#include <algorithm>
#include <chrono>

namespace ftpclient {
namespace {

bool unusableName(std::string_view name)
{
    return name.empty() || name.find('\0') != std::string_view::npos || name.find('\r') != std::string_view::npos ||
           name.find('\n') != std::string_view::npos;
}

// A listing held in memory, with a ceiling.
class ListingSink final : public DataSink {
public:
    ListingSink(std::string& out, std::uint64_t limit) : m_out(out), m_limit(limit) {}
    std::error_code write(const char* data, std::size_t n) override
    {
        if (m_out.size() + n > m_limit)
            return Errc::listing_too_large;
        m_out.append(data, n);
        return {};
    }

private:
    std::string& m_out;
    std::uint64_t m_limit;
};

}  // namespace

asio::awaitable<std::error_code> Session::readListing(bool mlsd, std::string& raw, std::string_view path,
                                                      std::vector<Ahead> ahead)
{
    ListingSink sink(raw, m_options.max_listing_bytes);
    co_return co_await runTransfer(mlsd ? "MLSD" : "LIST", path, &sink, nullptr, Event::DataReceived,
                                   std::move(ahead));
}

asio::awaitable<std::error_code> Session::list(std::string directory, std::string mask, std::vector<FileEntry>& out)
{
    if (auto ec = precheck(directory))
        co_return ec;
    out.clear();
    m_unreadableLines = 0;
    m_listingDecoded = false;

    // RFC 3659: MLSD takes the directory as its argument, so it needs no CWD first (a
    // round trip less per listing). LIST arguments are options or patterns to some
    // servers, so LIST lists the working directory after a CWD. Either way the commands
    // before the data port go out with it in one flight.
    bool mlsd = m_mlsd == Mlsd::Works ||
                (m_mlsd == Mlsd::Unknown && (m_features.mlsd || m_features.mlst || !m_features.known));
    std::string raw;
    std::string listed;   // the directory as named to the server; "" for the working one
    if (mlsd) {
        listed = fromLoginDirectory(directory);
        std::vector<Ahead> ahead;
        typeAhead(ahead, 'A', false);
        auto ec = co_await readListing(true, raw, listed, std::move(ahead));
        const int code = m_failed.code;
        // Only MLSD's own refusal says the server lacks it: a refused TYPE, EPSV or PASV
        // before it says nothing about MLSD.
        const bool mlsdRefused = ec == Errc::server_reply && m_transferCommandRefused;
        if (mlsdRefused && (code == 500 || code == 501 || code == 502 || code == 504)) {
            m_mlsd = Mlsd::Fails;
            mlsd = false;
            raw.clear();
        } else if (ec) {
            co_return ec;
        } else {
            m_mlsd = Mlsd::Works;
        }
    }
    if (!mlsd) {
        listed.clear();
        std::vector<Ahead> ahead;
        typeAhead(ahead, 'A', false);
        const auto cwd = [this](bool moved) {
            return [this, moved](const Reply& r) {
                if (!r.positive())
                    return refused(r);
                m_cwdMoved = moved;
                return std::error_code{};
            };
        };
        const bool changesDirectory = !directory.empty() || (m_cwdMoved && !m_home.empty());
        if (!directory.empty()) {
            // The login directory first, so that later relative paths can find it; a
            // server that cannot say leaves them relative.
            if (m_home.empty() && !m_cwdMoved)
                ahead.push_back({"PWD", "", [this](const Reply& r) {
                                     if (auto dir = r.positive() ? parsePwd(r) : std::nullopt)
                                         m_home = std::move(*dir);
                                     return std::error_code{};
                                 }});
            ahead.push_back({"CWD", fromLoginDirectory(directory), cwd(true)});
        } else if (m_cwdMoved && !m_home.empty()) {
            ahead.push_back({"CWD", m_home, cwd(false)});   // back to the login directory
        }
        if (!m_systemAsked) {
            // SYST once per session, before its first LIST: the answer picks the reader
            // for lines that more than one system's format could read. A refusal leaves
            // the readers guessing.
            ahead.push_back({"SYST", "", [this](const Reply& r) {
                                 m_systemAsked = true;
                                 if (r.code == 215)
                                     m_system = systemFromSyst(r.message());
                                 return std::error_code{};
                             }});
        }
        if (changesDirectory) {
            // A CWD can be refused (the directory is gone, or not one): it is answered
            // before the data port is asked for, so that a refusal leaves no port open
            // that the server would later answer for on its own.
            if (auto ec = co_await exchangeAll(ahead))
                co_return ec;
            ahead.clear();
        }
        if (auto ec = co_await readListing(false, raw, {}, std::move(ahead)))
            co_return ec;
    }

    const ListingClock clock{std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count()};
    // One allocation for the entries (at most one per line), not a doubling vector that
    // copies itself while the old block is still held.
    const auto lines = static_cast<std::size_t>(std::count(raw.begin(), raw.end(), '\n')) + 1;
    out.reserve(std::min(lines, m_options.max_listing_entries));
    detectNameEncoding(raw);
    std::vector<std::size_t> links;
    std::size_t unusable = 0;
    bool tooMany = false;
    std::string firstUnreadable;
    const ListingCounts counts = ftpclient::readListing(
        raw, mlsd, clock, m_system,
        [&](ListEntry&& e) {
            if (unusableName(e.name)) {
                if (unusable++ == 0 && firstUnreadable.empty())
                    firstUnreadable = e.name;
                return;
            }
            if (e.kind == EntryKind::Cdir || e.kind == EntryKind::Pdir || e.name == "." || e.name == "..")
                return;
            std::string listed = decodeName(directory, e.name);   // the mask applies to the name as shown
            if (tooMany || !matchesMask(mask, e.name))
                return;
            if (out.size() >= m_options.max_listing_entries) {
                tooMany = true;
                return;
            }
            if (e.kind == EntryKind::Link)
                links.push_back(out.size());
            // A link's listed size is the length of its target's name, not of the file.
            // A device's size column holds its major and minor numbers, if anything.
            const bool exact = e.sizeExact && e.size && e.kind == EntryKind::File;
            const bool special = e.kind == EntryKind::Other;
            out.push_back(FileEntry{std::move(e.name), e.kind == EntryKind::Directory,
                                    special ? 0 : e.size.value_or(0), e.mtime, exact, std::move(listed), special});
        },
        [&](std::string_view line) {
            // Never dropped in silence: counted, traced and reported by the caller.
            if (firstUnreadable.empty())
                firstUnreadable = line;
        });
    if (tooMany) {
        out.clear();
        out.shrink_to_fit();
        co_return Errc::listing_too_large;
    }
    if (m_legacyNames)
        tellApartDecodedNames(directory, out);
    m_unreadableLines = counts.unreadable + unusable;
    if (m_unreadableLines) {
        if (m_trace)
            m_trace(false, "(" + std::to_string(m_unreadableLines) + " of " +
                               std::to_string(counts.unreadable + counts.entries) +
                               " listing lines could not be read; the first: " + firstUnreadable + ")");
        if (counts.entries == unusable) {
            out.clear();
            co_return Errc::listing_unreadable;   // not an empty directory
        }
    }

    // A link to a directory browses as a directory: ask the server by changing into it
    // (a bounded number of times), then come back. A link to a file is listed with the
    // size of the link itself (its target's name), while a download fetches the target:
    // SIZE, in the same flight as the CWD, gives the target's.
    if (!links.empty() && m_options.max_link_probes > 0) {
        std::string here;
        if (auto ec = co_await printDirectory(here)) {
            if (ec != Errc::server_reply && ec != Errc::protocol_error)
                co_return ec;
            co_return std::error_code{};   // links stay files
        }
        if (m_home.empty() && !m_cwdMoved)
            m_home = here;   // still in the login directory: remember it before moving
        const bool askSize = m_features.size || !m_features.known;
        const std::size_t probes = std::min(links.size(), m_options.max_link_probes);
        for (std::size_t i = 0; i < probes; ++i) {
            FileEntry& fe = out[links[i]];
            if (checkArgument(fe.name))
                continue;
            // From here: the listed directory, or the link's path when MLSD named it.
            const std::string name = serverName(directory, fe.name);
            const std::string target =
                listed.empty() ? name : (listed.back() == '/' ? listed : listed + '/') + name;
            bool isDirectory = false;
            std::optional<std::uint64_t> targetSize;
            std::vector<Ahead> probe;
            if (askSize)
                typeAhead(probe, 'I', false);   // RFC 3659: SIZE counts bytes in TYPE I
            probe.push_back({"CWD", target, [&isDirectory](const Reply& r) {
                                 isDirectory = r.positive();
                                 return std::error_code{};
                             }});
            if (askSize)
                probe.push_back({"SIZE", target, [&targetSize](const Reply& r) {
                                     if (r.code == 213)
                                         targetSize = parseSizeReply(r);
                                     return std::error_code{};
                                 }});
            if (auto ec = co_await exchangeAnnounced(probe, m_features.size)) {
                if (ec != Errc::server_reply)
                    co_return ec;
                continue;   // TYPE I refused: the link stays as listed
            }
            if (!isDirectory) {
                if (targetSize) {
                    fe.size = *targetSize;
                    fe.sizeExact = true;
                }
                continue;
            }
            fe.directory = true;
            m_cwdMoved = true;
            Reply r;
            if (auto ec = co_await exchange("CWD", here, r))
                co_return ec;
            if (!r.positive())
                break;   // cannot come back; the remaining links stay files
        }
    }
    co_return std::error_code{};
}

}  // namespace ftpclient
