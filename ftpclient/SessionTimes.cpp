// Setting a remote file's modification time, so that a later comparison of the two sides
// can tell which is newer.
#include "ftpclient/Session.h"

#include "ftpclient/Error.h"
#include "ftpclient/listing/CivilTime.h"

#include <cstdio>

namespace ftpclient {

namespace {

// "YYYYMMDDHHMMSS" in UTC, the form MFMT, MDTM and SITE UTIME take.
std::string timeValue(std::int64_t mtime)
{
    const auto c = listing::fromUnixSeconds(mtime);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
    return buf;
}

}  // namespace

asio::awaitable<std::error_code> Session::setModificationTime(std::string path, std::int64_t mtime, bool& set)
{
    set = false;
    if (auto ec = precheck(path))
        co_return ec;
    if (path.empty())
        co_return Errc::invalid_argument;
    path = fromLoginDirectory(path);
    const std::string value = timeValue(mtime);
    Reply r;
    if (m_features.mfmt) {
        if (auto ec = co_await exchange("MFMT", value + " " + path, r))
            co_return ec;
        set = r.positive();
    } else if (m_features.siteUtime) {
        // The five-argument form: the file, then its access, modification and creation times.
        if (auto ec = co_await exchange("SITE", "UTIME " + path + " " + value + " " + value + " " + value + " UTC", r))
            co_return ec;
        set = r.positive();
    } else if (m_features.mdtm) {
        // MDTM with a time before the name sets the time on servers that take it. One that
        // does not reads the whole argument as a name: a time in its answer is that of a
        // file of that odd name, not a sign that the time was set.
        if (auto ec = co_await exchange("MDTM", value + " " + path, r))
            co_return ec;
        set = r.positive() && !parseMdtmReply(r);
    }
    if (!set && m_trace)
        m_trace(false, m_features.mfmt || m_features.siteUtime || m_features.mdtm
                           ? "(the modification time was not set: refused)"
                           : "(the modification time was not set: the server offers no way to)");
    co_return std::error_code{};
}

}  // namespace ftpclient
