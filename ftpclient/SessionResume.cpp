// What continuing a transfer needs: the size and time of a remote file (RFC 3659 SIZE and
// MDTM), uploads that start at an offset, with REST + STOR or with APPE, and the server's
// checksum of a file to compare the result with.
#include "ftpclient/Session.h"

#include "ftpclient/Command.h"
#include "ftpclient/Error.h"
#include "ftpclient/ListingParser.h"

namespace ftpclient {

// verb path in a flight; its positive reply's figure, read by parse, goes into out. A
// figure that cannot be read is the server's fault: protocol_error, with the reply.
template <class T, class Parse>
Session::Ahead Session::figureAhead(std::string_view verb, const std::string& path, Parse parse, T& out)
{
    return {std::string(verb), path, [this, parse, target = &out](const Reply& r) {
                if (!r.positive())
                    return refused(r);
                const auto v = parse(r);
                if (!v) {
                    m_failed = r;
                    return std::error_code(Errc::protocol_error);
                }
                *target = *v;
                return std::error_code{};
            }};
}

asio::awaitable<std::error_code> Session::size(std::string path, std::uint64_t& out)
{
    if (auto ec = precheck(path))
        co_return ec;
    std::vector<Ahead> flight;
    typeAhead(flight, 'I', false);   // several servers refuse SIZE in ASCII mode
    flight.push_back(figureAhead("SIZE", fromLoginDirectory(path), parseSizeReply, out));
    co_return co_await exchangeAnnounced(flight, m_features.size);
}

asio::awaitable<std::error_code> Session::sizeAndTime(std::string path, std::uint64_t& size, std::int64_t& mtime)
{
    if (auto ec = precheck(path))
        co_return ec;
    path = fromLoginDirectory(path);
    std::vector<Ahead> flight;
    typeAhead(flight, 'I', false);
    flight.push_back(figureAhead("SIZE", path, parseSizeReply, size));
    flight.push_back(figureAhead("MDTM", path, parseMdtmReply, mtime));
    co_return co_await exchangeAnnounced(flight, m_features.size && m_features.mdtm);
}

asio::awaitable<std::error_code> Session::listedSizeAndTime(std::string path, std::uint64_t& size,
                                                            std::int64_t& mtime)
{
    if (auto ec = precheck(path))
        co_return ec;
    Reply r;
    if (auto ec = co_await expect("MLST", fromLoginDirectory(path), r))
        co_return ec;
    // RFC 3659 7.2: the facts are on the line after the first, after one space.
    std::optional<ListEntry> facts;
    if (r.lines.size() >= 3 && !r.lines[1].empty() && r.lines[1].front() == ' ')
        facts = parseMlsdLine(std::string_view(r.lines[1]).substr(1));
    if (!facts || facts->kind != EntryKind::File || !facts->size || !facts->mtime) {
        m_failed = r;
        co_return Errc::protocol_error;
    }
    size = *facts->size;
    mtime = *facts->mtime;
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::storeAt(std::string path, DataSource& source, std::uint64_t offset,
                                                  bool append)
{
    if (auto ec = precheck(path))
        co_return ec;
    if (path.empty())
        co_return Errc::invalid_argument;
    path = fromLoginDirectory(path);
    std::vector<Ahead> ahead;
    typeAhead(ahead, 'I', true);
    if (append)
        co_return co_await runTransfer("APPE", path, nullptr, &source, Event::DataSent, std::move(ahead));
    m_restOffset = offset;
    auto ec = co_await runTransfer("STOR", path, nullptr, &source, Event::DataSent, std::move(ahead));
    m_restOffset = 0;   // also when the transfer ended before REST went out
    co_return ec;
}

asio::awaitable<std::error_code> Session::remoteChecksum(std::string path, ChecksumCommand c, std::string& out)
{
    out.clear();
    if (auto ec = precheck(path))
        co_return ec;
    if (auto ec = co_await prepareRelative(path))
        co_return ec;
    const auto noVerdict = [&](const Reply& r) {
        if (m_trace)
            m_trace(false, std::string("(no checksum comparison: ") + (r.negative() ? "refused" : "unreadable reply") +
                               "; the size alone was compared)");
    };
    Reply r;
    if (c.hash && m_features.hashSelected != hashName(c.algorithm)) {
        if (auto ec = co_await exchange("OPTS", std::string("HASH ") + hashName(c.algorithm), r))
            co_return ec;
        if (!r.positive()) {
            noVerdict(r);
            co_return std::error_code{};
        }
        m_features.hashSelected = hashName(c.algorithm);
    }
    if (auto ec = co_await exchange(c.hash ? "HASH" : xhashVerb(c.algorithm), path, r))
        co_return ec;
    if (auto digest = parseChecksumReply(r, c))
        out = std::move(*digest);
    else
        noVerdict(r);
    co_return std::error_code{};
}

}  // namespace ftpclient
