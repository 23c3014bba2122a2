// The person's settings that shape the boundary's session: each server's name code page,
// kept in the settings store per server and handed over before a connection to that
// server is made, and how long a login stays kept between operations.
#include <charconv>
#include <limits>

#include "engine/Engine.h"
#include "engine/MainFormPort.h"

#include "ftpclient/Encoding.h"

namespace engine {

namespace {

const std::string kDefaultNameEncoding = "windows-1252";
constexpr wininet::DWORD kDefaultKeepLoginSeconds = 60;
// The most a DWORD of milliseconds holds (about 49 days); a longer time keeps that long.
constexpr wininet::DWORD kMostKeepLoginSeconds = std::numeric_limits<wininet::DWORD>::max() / 1000;

// Whole seconds written as digits; anything else (empty, signed, a fraction, words) is
// not a time and leaves the default.
std::optional<wininet::DWORD> secondsOf(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || stop != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range || value > kMostKeepLoginSeconds) return kMostKeepLoginSeconds;
    if (ec != std::errc()) return std::nullopt;
    return static_cast<wininet::DWORD>(value);
}

}  // namespace

const std::vector<std::string>& Engine::NameEncodings() { return ftpclient::commonNameEncodings(); }

std::string Engine::NameEncoding()
{
    try {
        for (const auto& [server, charset] : form().services().GetAllSettings(ServerNameEncodingsSection))
            if (server == m_g.sServer && !charset.empty())
                return charset;
    } catch (...) {
    }
    return kDefaultNameEncoding;
}

wininet::DWORD Engine::KeepLoginIdleMs()
{
    wininet::DWORD seconds = kDefaultKeepLoginSeconds;
    try {
        for (const auto& [key, value] : form().services().GetAllSettings("Settings"))
            if (key == KeepLoginSecondsKey)
                seconds = secondsOf(value).value_or(kDefaultKeepLoginSeconds);
    } catch (...) {
    }
    return seconds * 1000;
}

void Engine::applySessionSettings() { applySessionSettingsTo(m_g.hInternet); }

void Engine::applySessionSettingsTo(wininet::HINTERNET session)
{
    wininet::SessionOptions options;
    options.nameEncoding = NameEncoding();
    options.keepIdleMs = KeepLoginIdleMs();
    m_api.SetSessionOptions(session, options);
}

void Engine::ChangeNameEncoding(const std::string& charset)
{
    if (refuseWhenBusy(std::string("Busy")))
        return;
    try {
        if (m_g.sServer.empty() || charset.empty())
            return;
        MainFormPort& window = form();
        window.services().SaveSetting(ServerNameEncodingsSection, m_g.sServer, charset);
        applySessionSettings();
        // Every name shown was decoded with the old code page: list the server anew, as
        // after its Connect.
        m_listedNames.clear();
        window.tvTreeView().Clear();
        window.tvTreeView().Refresh();
        window.lvListView().Clear();
        m_g.sCurrentDir.clear();
        m_g.colFileCache.Clear();
        m_g.colVisited.Clear();
        setState(OperationState::stListConnect);
        OpenConnection();
    } catch (...) {
        if (m_g.nState != OperationState::stIdle)
            abandonOperation();
        ReportError("frmMain", "ChangeNameEncoding", currentError(std::current_exception()));
    }
}

}  // namespace engine
