// The person's settings that shape the boundary's session: each server's name code page
// and transfer mode, kept in the settings store per server and handed over before a
// connection to that server is made, how long a login stays kept between operations, the
// active-mode ports and the speed limits. And the paths the
// engine hands the boundary, in the bytes of a server that uses a code page.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include "engine/Engine.h"
#include "engine/MainFormPort.h"

#include "ftpclient/Encoding.h"
#include "model/ListingText.h"

namespace engine {

namespace {

const std::string kDefaultNameEncoding = "windows-1252";
constexpr wininet::DWORD kDefaultKeepLoginSeconds = DefaultKeepLoginSeconds;
constexpr wininet::DWORD kDefaultKeepAliveSeconds = DefaultKeepAliveSeconds;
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

// Bytes per second written as digits; anything else is no limit.
std::uint64_t limitOf(const std::optional<std::string>& text) {
    std::uint64_t value = 0;
    if (!text || text->empty()) return 0;
    const char* end = text->data() + text->size();
    const auto [stop, ec] = std::from_chars(text->data(), end, value);
    return ec == std::errc() && stop == end ? value : 0;
}

std::optional<wininet::DataConnectionMode> modeOf(const std::string& text) {
    if (text == "passive") return wininet::DataConnectionMode::Passive;
    if (text == "active") return wininet::DataConnectionMode::Active;
    if (text == "passive-then-active") return wininet::DataConnectionMode::PassiveThenActive;
    return std::nullopt;
}

// "FIRST-LAST", both ports from 1 to 65535; {0, 0} (any port) otherwise.
std::pair<wininet::INTERNET_PORT, wininet::INTERNET_PORT> portRangeOf(const std::optional<std::string>& text) {
    if (!text) return {0, 0};
    const auto dash = text->find('-');
    if (dash == std::string::npos) return {0, 0};
    unsigned first = 0, last = 0;
    const char* begin = text->data();
    const char* mid = begin + dash;
    const char* end = begin + text->size();
    const auto a = std::from_chars(begin, mid, first);
    const auto b = std::from_chars(mid + 1, end, last);
    if (a.ec != std::errc() || a.ptr != mid || b.ec != std::errc() || b.ptr != end || first < 1 || last > 65535 ||
        first > last)
        return {0, 0};
    return {static_cast<wininet::INTERNET_PORT>(first), static_cast<wininet::INTERNET_PORT>(last)};
}

// A name as listed in one directory: "/a//b/" and "a/b" are the same directory to the
// engine, whose paths all start at the login directory. Neither part holds a NUL.
std::string listedKey(std::string_view directory, const std::string& name) {
    std::string key = model::serverPath(directory);
    if (!key.empty() && key.back() == '/') key.pop_back();
    key += '\0';
    key += name;
    return key;
}

}  // namespace

const std::vector<std::string>& Engine::NameEncodings() { return ftpclient::commonNameEncodings(); }

std::string Engine::NameEncoding() const { return NameEncodingOf(m_g.sServer); }

std::optional<std::string> Engine::chosenNameEncodingOf(const std::string& server) const
{
    try {
        for (const auto& [kept, charset] : form().services().GetAllSettings(ServerNameEncodingsSection))
            if (kept == server && !charset.empty())
                return charset;
    } catch (...) {
    }
    return std::nullopt;
}

std::string Engine::NameEncodingOf(const std::string& server) const
{
    if (auto chosen = chosenNameEncodingOf(server))
        return *chosen;
    if (const auto detected = m_detectedNameEncodings.find(server); detected != m_detectedNameEncodings.end())
        return detected->second;
    return kDefaultNameEncoding;
}

std::string Engine::noteDetectedNames()
{
    const wininet::LISTING_NAME_ENCODING names = m_api.GetListingNameEncoding(m_g.hConnect);
    if (!names.detected || names.charset.empty() || chosenNameEncodingOf(m_g.sServer))
        return {};
    // Kept for the logins to come (a connection after this one, the queue's), so that
    // all of them read the server's names alike.
    m_detectedNameEncodings[m_g.sServer] = names.charset;
    return names.charset;
}

// A key of the "Settings" section; nullopt when absent or the store cannot be read.
std::optional<std::string> Engine::Setting(const char* key)
{
    try {
        for (const auto& [name, value] : form().services().GetAllSettings("Settings"))
            if (name == key)
                return value;
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<std::string> Engine::serverSetting(const char* section, const std::string& server)
{
    try {
        for (const auto& [kept, value] : form().services().GetAllSettings(section))
            if (kept == server && !value.empty())
                return value;
    } catch (...) {
    }
    return std::nullopt;
}

namespace {

std::optional<int> wholeNumberOf(const std::optional<std::string>& text, int least, int most)
{
    if (!text)
        return std::nullopt;
    int value = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data() + (text->starts_with('+') ? 1 : 0), end, value);
    if (ec != std::errc() || ptr != end || value < least || value > most)
        return std::nullopt;
    return value;
}

}  // namespace

std::int64_t Engine::ListTimeOffsetOf(const std::string& server)
{
    return std::int64_t{60} * wholeNumberOf(serverSetting(ServerTimeZoneOffsetsSection, server), -24 * 60, 24 * 60).value_or(0);
}

std::optional<int> Engine::ParallelTransfersOf(const std::string& server)
{
    return wholeNumberOf(serverSetting(ServerParallelTransfersSection, server), 1, 100);
}

wininet::DWORD Engine::secondsSettingMs(const char* section, const std::string& server, const char* key,
                                        wininet::DWORD fallback)
{
    std::optional<wininet::DWORD> seconds;
    try {
        for (const auto& [kept, value] : form().services().GetAllSettings(section))
            if (kept == server && !value.empty())
                seconds = secondsOf(value);
    } catch (...) {
    }
    if (!seconds) {
        const auto text = Setting(key);
        seconds = text ? secondsOf(*text) : std::nullopt;
    }
    return seconds.value_or(fallback) * 1000;
}

wininet::DWORD Engine::KeepLoginIdleMs()
{
    return secondsSettingMs(ServerKeepLoginSecondsSection, m_g.sServer, KeepLoginSecondsKey, kDefaultKeepLoginSeconds);
}

wininet::DWORD Engine::KeepAliveMs()
{
    return secondsSettingMs(ServerKeepAliveSecondsSection, m_g.sServer, KeepAliveSecondsKey, kDefaultKeepAliveSeconds);
}

bool Engine::OneCommandAtATime()
{
    std::string v = Setting(SendCommandsOneAtATimeKey).value_or("");
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return v == "1" || v == "true";
}

wininet::DataConnectionMode Engine::TransferModeOf(const std::string& server)
{
    try {
        for (const auto& [kept, mode] : form().services().GetAllSettings(ServerTransferModesSection))
            if (kept == server)
                if (const auto m = modeOf(mode))
                    return *m;
    } catch (...) {
    }
    return modeOf(Setting(DefaultTransferModeKey).value_or("")).value_or(wininet::DataConnectionMode::Passive);
}

void Engine::applySessionSettings() { applySessionSettingsTo(m_g.hInternet, m_g.sServer); }

void Engine::applySessionSettingsTo(wininet::HINTERNET session, const std::string& server)
{
    wininet::SessionOptions options;
    // Without a chosen code page the session tells it from the names it lists.
    options.nameEncoding = chosenNameEncodingOf(server).value_or("auto");
    const auto detected = m_detectedNameEncodings.find(server);
    options.detectedNameEncoding = detected != m_detectedNameEncodings.end() ? detected->second : std::string();
    options.keepIdleMs =
        secondsSettingMs(ServerKeepLoginSecondsSection, server, KeepLoginSecondsKey, kDefaultKeepLoginSeconds);
    options.keepAliveMs =
        secondsSettingMs(ServerKeepAliveSecondsSection, server, KeepAliveSecondsKey, kDefaultKeepAliveSeconds);
    options.oneCommandAtATime = OneCommandAtATime();
    options.dataConnections = TransferModeOf(server);
    options.activePorts = portRangeOf(Setting(ActivePortRangeKey));
    options.downloadLimit = limitOf(Setting(DownloadLimitKey));
    options.uploadLimit = limitOf(Setting(UploadLimitKey));
    options.transferDownloadLimit = limitOf(Setting(TransferDownloadLimitKey));
    options.transferUploadLimit = limitOf(Setting(TransferUploadLimitKey));
    m_api.SetSessionOptions(session, options);
}

std::string Engine::listedPath(const std::string& shownPath) const
{
    // Each part the server listed in its code page goes back as the bytes it listed in that
    // part's directory (the same shown name may stand for other bytes elsewhere). A new
    // name (an upload, a folder made) on such a server goes in its code page as well, as
    // a login that has listed would send it; where those bytes would read as UTF-8 it goes
    // as it is, since a login that has listed would take them for text and encode again.
    if (!m_usesCodePage)
        return shownPath;
    std::optional<ftpclient::NameEncoding> codec;   // made when a new name needs it
    std::string out;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t slash = std::min(shownPath.find('/', begin), shownPath.size());
        const std::string part = shownPath.substr(begin, slash - begin);
        const std::string_view directory = std::string_view(shownPath).substr(0, begin);
        if (const auto listed = m_listedNames.find(listedKey(directory, part)); listed != m_listedNames.end()) {
            out += listed->second;
        } else if (!ftpclient::isAscii(part)) {
            if (!codec)
                codec.emplace(NameEncoding());
            const auto bytes = codec->encode(part);
            out += bytes && !ftpclient::isValidUtf8(*bytes) ? *bytes : part;
        } else {
            out += part;
        }
        if (slash == shownPath.size())
            return out;
        out += '/';
        begin = slash + 1;
    }
}

void Engine::noteListedName(const std::string& directory, const std::string& shown, std::string listed)
{
    if (!listed.empty()) {
        m_usesCodePage = true;
        m_listedNames[listedKey(directory, shown)] = std::move(listed);
    } else if (!ftpclient::isAscii(shown)) {
        m_listedNames[listedKey(directory, shown)] = shown;   // listed in UTF-8: not a new name
    }
}

void Engine::forgetListedNames()
{
    m_listedNames.clear();
    m_usesCodePage = false;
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
        forgetListedNames();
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
