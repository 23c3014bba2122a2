// What every import shares: the checks on a site from another client's file, reading the
// file, and adding the result to the list.
#include "sites/import/ImportedSites.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sites {

namespace detail {

std::string label(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out += u < 0x20 || u == 0x7f ? ' ' : c;
    }
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string folderPath(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) {
        std::string name = label(part);
        std::replace(name.begin(), name.end(), '/', '-');
        if (name.empty()) name = "(no name)";
        path += path.empty() ? name : "/" + name;
    }
    return path;
}

namespace {

bool hasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// An absolute local path without "." or ".." parts: downloads go where it says.
bool plainLocalFolder(const std::string& path) {
    if (path.empty() || path.front() != '/' || hasControl(path)) return false;
    std::size_t begin = 1;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string_view part(path.data() + begin, end - begin);
        if (part == "." || part == "..") return false;
        begin = end + 1;
    }
    return true;
}

}  // namespace

void admitImported(ImportedSite imported, ImportedSites& out) {
    Site& site = imported.site;
    // An IPv6 address may come in the brackets of an address; the record keeps it bare.
    if (site.host.size() > 2 && site.host.front() == '[' && site.host.back() == ']')
        site.host = site.host.substr(1, site.host.size() - 2);
    site.name = label(site.name);
    if (site.name.empty()) site.name = site.host.empty() ? "(no name)" : label(site.host);
    const std::string who = (site.folder.empty() ? "" : site.folder + "/") + site.name;
    if (!site.localFolder.empty() && !plainLocalFolder(site.localFolder)) {
        out.notes.push_back(who + ": the local folder \"" + label(site.localFolder) +
                            "\" is not a plain absolute path and was left out");
        site.localFolder.clear();
    }
    if (hasControl(site.remoteFolder)) {
        out.notes.push_back(who + ": the remote folder contains a control character and was left out");
        site.remoteFolder.clear();
    }
    if (imported.password && imported.password->find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        out.notes.push_back(who + ": the stored password contains a line break and was left out");
        imported.password.reset();
    }
    if (auto problem = siteProblem(site)) {
        out.notes.push_back(who + ": not imported. " + *problem);
        return;
    }
    out.sites.push_back(std::move(imported));
}

}  // namespace detail

std::optional<ImportedSites> importSiteListFile(const std::string& path, std::string* error) {
    constexpr std::size_t Most = 16 << 20;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "Cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            if (error) *error = "Cannot read " + path + ": " + std::strerror(err);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > Most) {
            ::close(fd);
            if (error) *error = path + " is larger than a site list can be.";
            return std::nullopt;
        }
    }
    ::close(fd);
    std::string_view view(text);
    if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    const auto first = view.find_first_not_of(" \t\r\n");
    std::string why;
    auto result = first != std::string_view::npos && view[first] == '<' ? importFileZillaSites(view, &why)
                                                                          : importWinScpSessions(view, &why);
    if (!result && error) *error = path + ": " + why;
    return result;
}

std::vector<std::string> addImportedSites(SiteList& list, const std::string& under, const ImportedSites& imported) {
    auto placed = [&](const std::string& folder) {
        return under.empty() ? folder : folder.empty() ? under : under + "/" + folder;
    };
    for (const std::string& folder : imported.folders) list.folders.push_back(placed(folder));
    if (!under.empty()) list.folders.push_back(under);
    std::vector<std::string> ids;
    for (const ImportedSite& one : imported.sites) {
        Site site = one.site;
        site.id = newSiteId();
        site.folder = placed(site.folder);
        site.name = unusedName(list, site.folder, site.name);
        ids.push_back(site.id);
        list.sites.push_back(std::move(site));
    }
    addParentFolders(list);
    return ids;
}

}  // namespace sites
