// Site lists of other clients read as data: the sites and folders they describe, turned
// into our records. Nothing in the source is run or followed, the source file is only
// read, and a stored password is handed back beside the site (never in it) for the
// caller to put into the keyring when the person agrees.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sites/Site.h"

namespace sites {

struct ImportedSite {
    Site site;                              // id empty; folder relative to where the import goes
    std::optional<std::string> password;    // as stored in the source, when it could be read
};

struct ImportedSites {
    std::string source;                     // "FileZilla" or "WinSCP", for the person
    std::vector<std::string> folders;       // relative, parents included
    std::vector<ImportedSite> sites;
    std::vector<std::string> notes;         // "NAME: what was left out and why", one a line
};

// A FileZilla site manager file (sitemanager.xml). nullopt, with the reason in *error,
// when the text is not one.
std::optional<ImportedSites> importFileZillaSites(std::string_view xml, std::string* error);
// The sessions of a WinSCP.ini. nullopt, with the reason in *error, when there are none.
std::optional<ImportedSites> importWinScpSessions(std::string_view ini, std::string* error);
// The file at path, its kind told from its content; read only, at most 16 MiB.
std::optional<ImportedSites> importSiteListFile(const std::string& path, std::string* error);

// Adds what was imported to list below folder under (""): new ids, names made unique in
// their folders. Returns the ids of the added sites, in the order of imported.sites.
std::vector<std::string> addImportedSites(SiteList& list, const std::string& under, const ImportedSites& imported);

namespace detail {
// Checks a site read from another client's file and adds it to out, or notes why not:
// names lose their control characters, a start folder that could lead elsewhere is
// dropped, a site whose host or user could change what is sent is left out.
void admitImported(ImportedSite site, ImportedSites& out);
// A folder path of the source's parts, each part's "/" and control characters replaced.
std::string folderPath(const std::vector<std::string>& parts);
// text made a label: control characters become blanks, the ends trimmed.
std::string label(std::string_view text);
}  // namespace detail

}  // namespace sites
