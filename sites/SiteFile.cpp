// Writing and reading the sites file's text (format in SiteFile.h).
#include "sites/SiteFile.h"

#include <charconv>
#include <set>

namespace sites {

namespace {

// Turns a SiteList into lines of Key=value text and back. formatSites() writes the folders and
// then the sites, each value going through put(), which escapes it. parseSites() walks the lines
// with a current section, hands a site's keys to setField() and checks the finished site when the
// next section or the end of the text closes it. The word tables serve both directions, so a word
// that is written can be read again. The first error ends the parse, and no partial list is
// returned.
struct Name {
    const char* text;
    int value;
};

constexpr Name kProtocols[] = {{"ftp", int(Protocol::Ftp)},
                               {"ftp-plain", int(Protocol::FtpPlain)},
                               {"ftpes", int(Protocol::FtpExplicitTls)},
                               {"ftps", int(Protocol::FtpImplicitTls)},
                               {"sftp", int(Protocol::Sftp)}};
constexpr Name kPasswords[] = {
    {"none", int(PasswordKind::None)}, {"ask", int(PasswordKind::Ask)}, {"keyring", int(PasswordKind::Keyring)}};
constexpr Name kModes[] = {{"default", int(TransferMode::Default)},
                           {"passive", int(TransferMode::Passive)},
                           {"active", int(TransferMode::Active)},
                           {"passive-then-active", int(TransferMode::PassiveThenActive)}};

// A value missing from the table is written as the first entry, which in all three tables is also
// the default of the Site field.
template <std::size_t N>
const char* nameOf(const Name (&names)[N], int value) {
    for (const Name& n : names)
        if (n.value == value) return n.text;
    return names[0].text;
}

// The match is exact, case included. An unknown word gives nullopt, so that setField() reports it
// instead of falling back to a default.
template <std::size_t N>
std::optional<int> valueOf(const Name (&names)[N], std::string_view text) {
    for (const Name& n : names)
        if (text == n.text) return n.value;
    return std::nullopt;
}

// Keeps a value on one line, which the line-by-line parser depends on. The backslash is doubled
// too, so that a typed backslash followed by n does not come back as a line break.
std::string escaped(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        // Steps onto the character after the backslash; a value that ends in a single backslash
        // has none and is refused.
        if (++i == value.size()) return std::nullopt;
        switch (value[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

std::optional<long long> numberOf(std::string_view text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks, takes no plus sign and ignores the locale. Comparing stop with
    // end refuses trailing text such as "21x", and a number too large for long long comes back as
    // an error in ec.
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || stop != end) return std::nullopt;
    return value;
}

// The key is written unescaped, so it must hold no '=' or line break and must not start with '#'
// or '['. Keys that parseSites() put in site.unknown meet this.
void put(std::string& out, const char* key, std::string_view value) {
    out += key;
    out += '=';
    out += escaped(value);
    out += '\n';
}

// Sets one known key of a site; false with *why when the value is not one it takes.
bool setField(Site& site, const std::string& key, const std::string& value, std::string* why) {
    // Writes the message itself, so the callers below only have to return false. It needs a
    // non-null why.
    auto number = [&](long long low, long long high) -> std::optional<long long> {
        const auto n = numberOf(value);
        if (!n || *n < low || *n > high) {
            *why = key + " is not a number from " + std::to_string(low) + " to " + std::to_string(high) + ": \"" +
                   value + "\"";
            return std::nullopt;
        }
        return n;
    };
    // Generic, so that one body serves each table with its enum; the cast takes its type from the
    // field passed in.
    auto named = [&](auto& names, auto& field) {
        const auto v = valueOf(names, value);
        if (!v) {
            *why = key + " has an unknown value \"" + value + "\"";
            return false;
        }
        field = static_cast<std::remove_reference_t<decltype(field)>>(*v);
        return true;
    };
    // A known key given twice keeps its last value. Keys not listed here are collected in order,
    // repeats included, and are no error.
    if (key == "Id") site.id = value;
    else if (key == "Name") site.name = value;
    else if (key == "Folder") site.folder = value;
    else if (key == "Protocol") return named(kProtocols, site.protocol);
    else if (key == "Host") site.host = value;
    else if (key == "Port") {
        // The range is checked before the cast: 70000 is refused, where the cast alone would turn
        // it into 4464.
        const auto n = number(0, 65535);
        if (!n) return false;
        site.port = static_cast<std::uint16_t>(*n);
    } else if (key == "User") site.user = value;
    else if (key == "Password") return named(kPasswords, site.password);
    else if (key == "NameEncoding") site.nameEncoding = value;
    else if (key == "TransferMode") return named(kModes, site.transferMode);
    else if (key == "MostTransfers") {
        const auto n = number(0, 100);
        if (!n) return false;
        site.mostTransfers = static_cast<int>(*n);
    } else if (key == "KeepLoginSeconds") {
        // The upper limit fits an int, so the cast below loses nothing.
        const auto n = number(0, 100'000'000);
        if (!n) return false;
        site.keepLoginSeconds = static_cast<int>(*n);
    } else if (key == "KeepAliveSeconds") {
        const auto n = number(0, 100'000'000);
        if (!n) return false;
        site.keepAliveSeconds = static_cast<int>(*n);
    } else if (key == "TimeZoneOffsetMinutes") {
        const auto n = number(-24 * 60, 24 * 60);
        if (!n) return false;
        site.timeZoneOffsetMinutes = static_cast<int>(*n);
    } else if (key == "RemoteFolder") site.remoteFolder = value;
    else if (key == "LocalFolder") site.localFolder = value;
    else if (key == "Comment") site.comment = value;
    else site.unknown.emplace_back(key, value);
    return true;
}

}  // namespace

std::string formatSites(const SiteList& list) {
    std::string out = "# Tarnwick Client sites. Passwords are never kept here.\n";
    // Stands before the first section because parseSites() accepts this key only there.
    out += "Format=" + std::to_string(SiteFileFormat) + "\n";
    for (const std::string& folder : list.folders) {
        out += "\n[Folder]\n";
        put(out, "Path", folder);
    }
    for (const Site& site : list.sites) {
        out += "\n[Site]\n";
        put(out, "Id", site.id);
        put(out, "Name", site.name);
        // Optional fields are left out while they hold their default, and parsing gives the same
        // value back from Site's initialisers.
        if (!site.folder.empty()) put(out, "Folder", site.folder);
        put(out, "Protocol", nameOf(kProtocols, int(site.protocol)));
        put(out, "Host", site.host);
        if (site.port) put(out, "Port", std::to_string(site.port));
        if (!site.user.empty()) put(out, "User", site.user);
        put(out, "Password", nameOf(kPasswords, int(site.password)));
        if (!site.nameEncoding.empty()) put(out, "NameEncoding", site.nameEncoding);
        put(out, "TransferMode", nameOf(kModes, int(site.transferMode)));
        if (site.mostTransfers) put(out, "MostTransfers", std::to_string(site.mostTransfers));
        // Tests for presence, not for the number: a set 0 is written, as it differs from an absent
        // value.
        if (site.keepLoginSeconds) put(out, "KeepLoginSeconds", std::to_string(*site.keepLoginSeconds));
        if (site.keepAliveSeconds) put(out, "KeepAliveSeconds", std::to_string(*site.keepAliveSeconds));
        if (site.timeZoneOffsetMinutes) put(out, "TimeZoneOffsetMinutes", std::to_string(site.timeZoneOffsetMinutes));
        if (!site.remoteFolder.empty()) put(out, "RemoteFolder", site.remoteFolder);
        if (!site.localFolder.empty()) put(out, "LocalFolder", site.localFolder);
        if (!site.comment.empty()) put(out, "Comment", site.comment);
        for (const auto& [key, value] : site.unknown) put(out, key.c_str(), value);
    }
    return out;
}

std::optional<SiteList> parseSites(std::string_view text, std::string* error) {
    SiteList list;
    enum class Section { Top, Folder, Site } section = Section::Top;
    int lineNumber = 0;
    int siteLine = 0;
    std::set<std::string> ids;
    // Gives nullopt, so a caller can return it directly; error may be null when the message is not
    // wanted.
    auto fail = [&](int line, const std::string& why) {
        if (error) *error = "line " + std::to_string(line) + ": " + why;
        return std::nullopt;
    };
    // The site just ended must be usable; one without an id gets one.
    auto finishSite = [&]() -> std::optional<std::string> {
        // Looks at the section being left, so it must be called before section changes. Outside a
        // site there is nothing to check.
        if (section != Section::Site) return std::nullopt;
        Site& site = list.sites.back();
        // Filled in before the insert below, so that a generated id is checked for duplicates as
        // well.
        if (site.id.empty()) site.id = newSiteId();
        if (!ids.insert(site.id).second) return "the id " + site.id + " is used by two sites";
        return siteProblem(site);
    };
    bool formatSeen = false;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        // The last line may lack its line break; begin then passes the end of the text and the
        // loop stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        ++lineNumber;
        // Accepts files with CRLF line ends. No value loses a character by this, as a carriage
        // return of its own is written escaped.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Lines are not trimmed, so a '#' after a blank starts no comment.
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // An error in the site as a whole is reported at its [Site] line, not at the line that
            // revealed it.
            if (auto problem = finishSite()) return fail(siteLine, *problem);
            if (line == "[Folder]") {
                section = Section::Folder;
                list.folders.emplace_back();
            } else if (line == "[Site]") {
                section = Section::Site;
                siteLine = lineNumber;
                list.sites.emplace_back();
            } else {
                return fail(lineNumber, "unknown section " + std::string(line));
            }
            continue;
        }
        // Splits at the first '=', so "Comment=a=b" gives the value "a=b". An empty key is
        // refused, an empty value is not.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) return fail(lineNumber, "not a Key=value line");
        const std::string key(line.substr(0, equals));
        const auto value = unescaped(line.substr(equals + 1));
        if (!value) return fail(lineNumber, "a backslash that starts no \\\\, \\n, \\r or \\t");
        std::string why;
        switch (section) {
        case Section::Top:
            if (key != "Format") return fail(lineNumber, "the key " + key + " outside a section");
            // An empty optional is unequal to any number, so a value that is no number is refused
            // here too.
            if (numberOf(*value) != SiteFileFormat)
                return fail(lineNumber, "format " + *value + " is not one this version reads (" +
                                            std::to_string(SiteFileFormat) + ")");
            formatSeen = true;
            break;
        case Section::Folder:
            if (key != "Path") return fail(lineNumber, "a folder has no key " + key);
            if (auto problem = folderProblem(*value)) return fail(lineNumber, *problem);
            // Replaces the empty entry made at the section's header; a second Path in the same
            // section overwrites the first.
            list.folders.back() = *value;
            break;
        case Section::Site:
            if (!setField(list.sites.back(), key, *value, &why)) return fail(lineNumber, why);
            break;
        }
    }
    // No header follows the last site, so it is checked here.
    if (auto problem = finishSite()) return fail(siteLine, *problem);
    // A text that is empty or holds only comments passes as an empty list.
    if (!formatSeen && (!list.sites.empty() || !list.folders.empty()))
        return fail(1, "no Format line: not a sites file");
    // Removes the entries of [Folder] sections without a path, which addParentFolders() would
    // otherwise carry over into its result.
    std::erase(list.folders, std::string());
    // Also adds folders that only a site mentions, so a file need not list them.
    addParentFolders(list);
    return list;
}

}  // namespace sites
