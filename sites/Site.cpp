// The site record's rules: its server text, what makes it unusable, new ids and names.
#include "sites/Site.h"

#include <algorithm>
#include <random>
#include <set>

#include "ftpclient/Address.h"

namespace sites {

namespace {

// Checks site records, renders their server address and supplies ids, copy names and complete
// folder lists. siteProblem() is the main gate: it runs nameProblem() and folderProblem(), then
// passes the text from serverText() through the FTP client's own address parser, and returns the
// first complaint it meets. The functions work on the record or list they are given; the one state
// kept between calls is the random generator in newSiteId().
bool hasControl(const std::string& text, bool lineBreaksAllowed = false) {
    return std::any_of(text.begin(), text.end(), [&](char c) {
        // With a signed char the bytes of UTF-8 text above 0x7f would be negative and count as
        // control characters.
        const auto u = static_cast<unsigned char>(c);
        if (lineBreaksAllowed && (c == '\n' || c == '\r' || c == '\t')) return false;
        return u < 0x20 || u == 0x7f;
    });
}

const char* schemeOf(Protocol protocol) {
    switch (protocol) {
    case Protocol::Ftp: return "";
    case Protocol::FtpPlain: return "ftp://";
    case Protocol::FtpExplicitTls: return "ftpes://";
    case Protocol::FtpImplicitTls: return "ftps://";
    case Protocol::Sftp: return "sftp://";
    }
    return "";
}

}  // namespace

std::uint16_t defaultPort(Protocol protocol) {
    switch (protocol) {
    case Protocol::FtpImplicitTls: return ftpclient::kImplicitTlsPort;
    case Protocol::Sftp: return ftpclient::kSftpPort;
    default: return 21;
    }
}

std::string serverText(const Site& site) {
    std::string text = schemeOf(site.protocol);
    // A host name holds no colon, so one marks an IPv6 address, whose colons would otherwise run
    // into the port's.
    const bool v6 = site.host.find(':') != std::string::npos;
    text += v6 ? "[" + site.host + "]" : site.host;
    if (site.port != 0 && site.port != defaultPort(site.protocol)) text += ":" + std::to_string(site.port);
    return text;
}

std::optional<std::string> siteProblem(const Site& site) {
    if (auto name = nameProblem(site.name)) return name;
    if (auto folder = folderProblem(site.folder)) return folder;
    if (site.host.empty()) return "The site has no host.";
    // Must come before the parse below: serverText() pastes the host in unchanged, so a '/' or '@'
    // in it could be read as another part of the address. Brackets are refused because
    // serverText() adds its own.
    if (hasControl(site.host) || site.host.find_first_of(" /@[]") != std::string::npos)
        return "The host \"" + site.host + "\" is not a host name or address.";
    std::string why;
    if (!ftpclient::parseServerAddress(serverText(site), defaultPort(site.protocol), &why))
        return "The host \"" + site.host + "\" cannot be used: " + why;
    if (hasControl(site.user)) return "The user name contains a control character.";
    // An empty encoding passes, since all_of is true for an empty range.
    if (!std::all_of(site.nameEncoding.begin(), site.nameEncoding.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                   c == '.' || c == ':';
        }))
        return "The name encoding \"" + site.nameEncoding + "\" is not an encoding name.";
    if (site.mostTransfers < 0 || site.mostTransfers > 100) return "The most parallel transfers must be 0 to 100.";
    if (site.keepLoginSeconds && *site.keepLoginSeconds < 0) return "The kept-login time cannot be negative.";
    if (site.keepAliveSeconds && *site.keepAliveSeconds < 0) return "The keep-alive interval cannot be negative.";
    if (site.timeZoneOffsetMinutes < -24 * 60 || site.timeZoneOffsetMinutes > 24 * 60)
        return "The time-zone offset must lie within a day either way.";
    if (hasControl(site.remoteFolder) || hasControl(site.localFolder))
        return "A start folder contains a control character.";
    // Other control characters are allowed here, line breaks among them.
    if (site.comment.find('\0') != std::string::npos) return "The comment contains a NUL character.";
    return std::nullopt;
}

std::optional<std::string> nameProblem(const std::string& name) {
    if (name.empty()) return "The site has no name.";
    if (hasControl(name)) return "The site's name contains a control character.";
    return std::nullopt;
}

std::optional<std::string> folderProblem(const std::string& folder) {
    // Has to precede front() and back(), which are undefined on an empty string.
    if (folder.empty()) return std::nullopt;
    if (hasControl(folder)) return "The folder's name contains a control character.";
    // Refuses "/Work", "Work/" and "Work//Clients"; the last would otherwise give
    // addParentFolders() a parent named "Work/".
    if (folder.front() == '/' || folder.back() == '/' || folder.find("//") != std::string::npos)
        return "The folder \"" + folder + "\" has an empty part.";
    return std::nullopt;
}

std::string newSiteId() {
    // Seeded once, at the first call; later calls go on with the same sequence.
    static std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::uint64_t value = generator();
    std::string id(16, '0');
    // Sixteen digits of four bits use up the 64-bit value, lowest bits first: a value ending in
    // 0xa3 gives an id starting "3a".
    for (char& c : id) {
        c = digits[value & 0xf];
        value >>= 4;
    }
    return id;
}

std::string unusedName(const SiteList& list, const std::string& folder, const std::string& name) {
    // Only names in the target folder count, compared exactly, so "Web" and "web" may stand side
    // by side.
    std::set<std::string> taken;
    for (const Site& site : list.sites)
        if (site.folder == folder) taken.insert(site.name);
    if (!taken.count(name)) return name;
    // Ends because taken is finite. With "Web" and "Web (2)" present the result is "Web (3)".
    for (int n = 2;; ++n) {
        std::string candidate = name + " (" + std::to_string(n) + ")";
        if (!taken.count(candidate)) return candidate;
    }
}

void addParentFolders(SiteList& list) {
    // The set removes duplicates and sorts, which puts each parent before its children, as a
    // prefix sorts first.
    std::set<std::string> all(list.folders.begin(), list.folders.end());
    auto addWithParents = [&](std::string path) {
        // "Work/Clients/North" adds itself, then "Work/Clients", then "Work"; with no slash left
        // the path becomes empty and the loop ends.
        while (!path.empty()) {
            all.insert(path);
            const auto slash = path.rfind('/');
            path = slash == std::string::npos ? std::string() : path.substr(0, slash);
        }
    };
    for (const std::string& folder : list.folders) addWithParents(folder);
    for (const Site& site : list.sites) addWithParents(site.folder);
    list.folders.assign(all.begin(), all.end());
}

}  // namespace sites
