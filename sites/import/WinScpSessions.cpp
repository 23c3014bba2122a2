// WinSCP's sessions, as its INI file keeps them:
//
//   [Sessions\Work/Clients/Build%20server]   the name URL-escaped; "/" separates folders
//   HostName=ftp.example.org
//   PortNumber=2121
//   UserName=alice
//   Password=A35C...                         obfuscated; not taken over (the site asks)
//   FSProtocol=5                             0 SCP, 1 SFTP then SCP, 2 SFTP, 5 FTP, 6 WebDAV, 7 S3
//   Ftps=3                                   with FTP: 0 none, 1 implicit TLS, 2 and 3 explicit TLS
//   FtpPasvMode=0                            0 active, 1 passive (the default)
//   CodePage=1251                            a Windows code page number
//   RemoteDirectory=/pub
//   LocalDirectory=/home/alice/Downloads     values URL-escaped too
//   Note=...
//
// "Default Settings" and workspaces are not sites.
#include <QString>

#include <map>

#include "ftpclient/Encoding.h"
#include "sites/import/ImportedSites.h"

namespace sites {

namespace {

// Gathers the keys of one session section at a time from an INI text and turns each finished
// section into a site. importWinScpSessions runs the line loop; its finish step passes a complete
// section to addSession, which splits the name into folders and site, maps protocol, port and
// encoding, and hands the result to detail::admitImported. Section names and values are unescaped
// before they are stored, so addSession sees plain text. Sessions with other protocols leave a
// note in the result instead of a site.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes undone; the bytes as UTF-8, else (an older file) as Latin-1.
std::string unescaped(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be there: a trailing "%4" or a "%zz" is copied as it stands. "%20"
        // gives 2 * 16 + 0 = 32, a space, and i then skips the two digits.
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    if (ftpclient::isValidUtf8(bytes)) return bytes;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

std::string encodingOfCodePage(int page) {
    switch (page) {
    // An unlisted page also ends with the empty name, so the caller cannot tell it from UTF-8.
    case 0: case 65001: return {};
    case 932: return "SHIFT_JIS";
    case 936: return "GBK";
    case 949: return "EUC-KR";
    case 950: return "BIG5";
    case 437: return "CP437";
    case 850: return "CP850";
    case 866: return "CP866";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 54936: return "GB18030";
    default: break;
    }
    if (page >= 1250 && page <= 1258) return "windows-" + std::to_string(page);
    // The part number is the distance from 28590: page 28595 gives ISO-8859-5.
    if (page >= 28591 && page <= 28605) return "ISO-8859-" + std::to_string(page - 28590);
    return {};
}

using Session = std::map<std::string, std::string>;

void addSession(const std::string& fullName, const Session& keys, ImportedSites& out) {
    auto key = [&](const char* name) {
        const auto it = keys.find(name);
        return it == keys.end() ? std::string() : it->second;
    };
    auto number = [&](const char* name, int fallback) {
        const std::string value = key(name);
        bool ok = false;
        const int n = QString::fromStdString(value).trimmed().toInt(&ok);
        // An absent key reads as empty text, which toInt refuses, so absent and malformed numbers
        // both give the fallback.
        return ok ? n : fallback;
    };
    std::vector<std::string> parts;
    // "Work/Clients/Build server" gives three parts and a name without a slash gives one, so parts
    // is never empty and back() below is valid.
    for (std::size_t begin = 0;;) {
        const std::size_t slash = fullName.find('/', begin);
        parts.push_back(fullName.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin));
        if (slash == std::string::npos) break;
        begin = slash + 1;
    }
    ImportedSite imported;
    Site& site = imported.site;
    site.name = parts.back();
    parts.pop_back();
    site.folder = detail::folderPath(parts);
    // Recorded before the protocol is looked at, so a session turned away below still leaves its
    // folder.
    if (!site.folder.empty()) out.folders.push_back(site.folder);
    const std::string who = (site.folder.empty() ? "" : site.folder + "/") + detail::label(site.name);
    site.host = key("HostName");
    const int protocol = number("FSProtocol", 2);
    if (protocol == 5) {
        const int ftps = number("Ftps", 0);
        site.protocol = ftps == 1 ? Protocol::FtpImplicitTls : ftps == 0 ? Protocol::FtpPlain : Protocol::FtpExplicitTls;
        site.transferMode = number("FtpPasvMode", 1) == 0 ? TransferMode::Active : TransferMode::Passive;
    } else if (protocol >= 0 && protocol <= 2) {
        site.protocol = Protocol::Sftp;   // an SCP server is an SSH server, which serves SFTP as well
    } else {
        out.notes.push_back(who + ": not imported. Its protocol is not FTP or SFTP.");
        return;
    }
    const int port = number("PortNumber", 0);
    // The range is checked before the cast, which would wrap 65557 to 21. Absent and out-of-range
    // ports become 0.
    site.port = port > 0 && port < 65536 ? static_cast<std::uint16_t>(port) : 0;
    site.user = key("UserName");
    site.password = site.user.empty() && key("Password").empty() ? PasswordKind::None : PasswordKind::Ask;
    if (!key("Password").empty())
        out.notes.push_back(who + ": its stored password is not taken over; it will be asked for");
    site.nameEncoding = encodingOfCodePage(number("CodePage", 0));
    site.remoteFolder = key("RemoteDirectory");
    site.localFolder = key("LocalDirectory");
    site.comment = key("Note");
    detail::admitImported(std::move(imported), out);
}

}  // namespace

std::optional<ImportedSites> importWinScpSessions(std::string_view ini, std::string* error) {
    ImportedSites out;
    out.source = "WinSCP";
    std::optional<std::string> session;   // the current section's session name
    Session keys;
    bool any = false;
    // Closes the open section, if there is one. Default Settings and workspaces set any too, so a
    // file with nothing else gives an empty result, not an error.
    auto finish = [&] {
        if (!session) return;
        any = true;
        const bool workspace = keys.count("IsWorkspace") && keys["IsWorkspace"] == "1";
        if (*session != "Default Settings" && !workspace) addSession(*session, keys, out);
        session.reset();
        keys.clear();
    };
    for (std::size_t begin = 0; begin < ini.size();) {
        std::size_t end = ini.find('\n', begin);
        if (end == std::string_view::npos) end = ini.size();
        std::string_view line = ini.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // Every header ends the section before it, also one of another kind; the keys under
            // that one are then ignored, since session is empty.
            finish();
            constexpr std::string_view Prefix = "[Sessions\\";
            // The prefix ends in a backslash, so a line that also ends in "]" is longer than the
            // prefix and the length cannot go below zero.
            if (line.back() == ']' && line.substr(0, Prefix.size()) == Prefix)
                session = unescaped(line.substr(Prefix.size(), line.size() - Prefix.size() - 1));
            continue;
        }
        const auto equals = line.find('=');
        // The first "=" separates, so a value may hold more of them. A repeated key keeps its last
        // value.
        if (session && equals != std::string_view::npos)
            keys[std::string(line.substr(0, equals))] = unescaped(line.substr(equals + 1));
    }
    // The last section has no header after it to close it.
    finish();
    if (!any) {
        if (error) *error = "no WinSCP sessions in it";
        return std::nullopt;
    }
    return out;
}

}  // namespace sites
