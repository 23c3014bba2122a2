// What continuing a transfer needs: the size and time of a remote file (RFC 3659 SIZE and
// MDTM), uploads that start at an offset, with REST + STOR or with APPE, and the server's
// checksum of a file to compare the result with.
#include "ftpclient/Session.h"

#include "ftpclient/Command.h"
#include "ftpclient/Error.h"

namespace ftpclient {

asio::awaitable<std::error_code> Session::size(std::string path, std::uint64_t& out)
{
    if (auto ec = precheck(path))
        co_return ec;
    if (auto ec = co_await prepareRelative(path))
        co_return ec;
    // Several servers refuse SIZE in ASCII mode.
    if (auto ec = co_await setType('I', false))
        co_return ec;
    Reply r;
    if (auto ec = co_await expect("SIZE", path, r))
        co_return ec;
    const auto v = parseSizeReply(r);
    if (!v) {
        m_failed = r;
        co_return Errc::protocol_error;
    }
    out = *v;
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::modificationTime(std::string path, std::int64_t& out)
{
    if (auto ec = precheck(path))
        co_return ec;
    if (auto ec = co_await prepareRelative(path))
        co_return ec;
    Reply r;
    if (auto ec = co_await expect("MDTM", path, r))
        co_return ec;
    const auto v = parseMdtmReply(r);
    if (!v) {
        m_failed = r;
        co_return Errc::protocol_error;
    }
    out = *v;
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::sizeAndTime(std::string path, std::uint64_t& size, std::int64_t& mtime)
{
    if (auto ec = precheck(path))
        co_return ec;
    path = fromLoginDirectory(path);
    // A reply that cannot be read is the server's fault: protocol_error, with the reply.
    const auto unreadable = [this](const Reply& r) {
        m_failed = r;
        return std::error_code(Errc::protocol_error);
    };
    std::vector<Ahead> flight;
    typeAhead(flight, 'I', false);   // several servers refuse SIZE in ASCII mode
    // A positive reply whose figure reads goes into its place.
    const auto figure = [this, unreadable](auto parse, auto& into) {
        return [this, unreadable, parse, target = &into](const Reply& r) {
            if (!r.positive())
                return refused(r);
            const auto v = parse(r);
            if (!v)
                return unreadable(r);
            *target = *v;
            return std::error_code{};
        };
    };
    flight.push_back({"SIZE", path, figure(parseSizeReply, size)});
    flight.push_back({"MDTM", path, figure(parseMdtmReply, mtime)});
    co_return co_await exchangeAll(flight);
}

asio::awaitable<std::error_code> Session::storeAt(std::string path, DataSource& source, std::uint64_t offset,
                                                  bool append)
{
    if (auto ec = precheck(path))
        co_return ec;
    if (path.empty())
        co_return Errc::invalid_argument;
    if (auto ec = co_await prepareRelative(path))
        co_return ec;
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
