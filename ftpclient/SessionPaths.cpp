// Commands on remote paths: the transfer type, the working directory (kept relative to
// the login directory), and MKD, RMD, DELE and rename.
#include "ftpclient/Session.h"

#include "ftpclient/Command.h"
#include "ftpclient/Error.h"

namespace ftpclient {
namespace {

bool isRelative(std::string_view path) { return path.empty() || path.front() != '/'; }

}  // namespace

asio::awaitable<std::error_code> Session::setType(char type, bool always)
{
    if (!always && m_type == type)
        co_return std::error_code{};
    Reply r;
    const char arg[2] = {type, 0};
    if (auto ec = co_await expect("TYPE", arg, r))
        co_return ec;
    m_type = type;
    co_return std::error_code{};
}

void Session::typeAhead(std::vector<Ahead>& out, char type, bool always)
{
    if (!always && m_type == type)
        return;
    out.push_back({"TYPE", std::string(1, type), [this, type](const Reply& r) {
                       if (!r.positive())
                           return refused(r);
                       m_type = type;
                       return std::error_code{};
                   }});
}

asio::awaitable<std::error_code> Session::printDirectory(std::string& out)
{
    Reply r;
    if (auto ec = co_await expect("PWD", "", r))
        co_return ec;
    auto dir = parsePwd(r);
    if (!dir) {
        m_failed = r;
        co_return Errc::protocol_error;
    }
    out = std::move(*dir);
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::prepareRelative(std::string_view path)
{
    // Relative paths mean the login directory; go back there if a listing moved away.
    if (!isRelative(path) || !m_cwdMoved || m_home.empty())
        co_return std::error_code{};
    Reply r;
    if (auto ec = co_await expect("CWD", m_home, r))
        co_return ec;
    m_cwdMoved = false;
    co_return std::error_code{};
}

std::string Session::fromLoginDirectory(std::string_view path) const
{
    // After a listing moved away, a relative path is named from the login directory
    // instead of changing back there first: one round trip less, and a transfer still
    // sends nothing but its own commands.
    if (!isRelative(path) || !m_cwdMoved || m_home.empty())
        return std::string(path);
    if (path.empty())
        return m_home;
    return m_home.back() == '/' ? m_home + std::string(path) : m_home + '/' + std::string(path);
}

std::error_code Session::precheck(std::string& path)
{
    m_failed = Reply{};
    if (m_aborted)
        return Errc::cancelled;
    if (!connected())
        return Errc::not_connected;
    if (auto ec = checkArgument(path))
        return ec;
    path = toServerPath(path);
    return {};
}

asio::awaitable<std::error_code> Session::changeDirectory(std::string path)
{
    if (auto ec = precheck(path))
        co_return ec;
    if (path.empty())
        co_return Errc::invalid_argument;
    if (m_home.empty() && !m_cwdMoved) {
        // Learn the login directory first, so that later relative paths can find it.
        if (auto ec = co_await printDirectory(m_home); ec && ec != Errc::server_reply && ec != Errc::protocol_error)
            co_return ec;
    }
    Reply r;
    if (auto ec = co_await expect("CWD", fromLoginDirectory(path), r))
        co_return ec;
    m_cwdMoved = true;
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Session::pathCommand(std::string_view verb, std::string path)
{
    if (auto ec = precheck(path))
        co_return ec;
    if (path.empty())
        co_return Errc::invalid_argument;
    if (auto ec = co_await prepareRelative(path))
        co_return ec;
    Reply r;
    co_return co_await expect(verb, path, r);
}

asio::awaitable<std::error_code> Session::makeDirectory(std::string path)
{
    return pathCommand("MKD", std::move(path));
}

asio::awaitable<std::error_code> Session::removeDirectory(std::string path)
{
    return pathCommand("RMD", std::move(path));
}

asio::awaitable<std::error_code> Session::deleteFile(std::string path)
{
    return pathCommand("DELE", std::move(path));
}

asio::awaitable<std::error_code> Session::rename(std::string from, std::string to)
{
    if (auto ec = precheck(from))
        co_return ec;
    if (auto ec = checkArgument(to))
        co_return ec;
    to = toServerPath(to);
    if (from.empty() || to.empty())
        co_return Errc::invalid_argument;
    if (auto ec = co_await prepareRelative(isRelative(from) ? from : to))
        co_return ec;
    Reply r;
    if (auto ec = co_await exchange("RNFR", from, r))
        co_return ec;
    if (r.code != 350)
        co_return refused(r);
    co_return co_await expect("RNTO", to, r);
}

}  // namespace ftpclient
