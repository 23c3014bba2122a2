// Other clients' site lists, from sample files written after their published structure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "sites/import/ImportedSites.h"

namespace {

using sites::PasswordKind;
using sites::Protocol;
using sites::TransferMode;

// TARNWICK_SITE_SAMPLES must be defined by the build as a string, the folder of the sample files.
std::string sample(const char* name) { return std::string(TARNWICK_SITE_SAMPLES) + "/" + name; }

// Reads in binary so that contents can be compared byte by byte. A file that cannot be opened
// gives an empty string and no error.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One expected site. password is the kind kept in the site record, while stored is the clear text
// found in the file, which travels beside the record; nullopt means that none was taken over.
struct Expected {
    std::string folder, name;
    Protocol protocol;
    std::string host;
    std::uint16_t port;
    std::string user;
    PasswordKind password;
    std::optional<std::string> stored;
    TransferMode mode;
    std::string encoding;
    std::string remote, local;
};

// Compares by position, so the importer has to keep the order expected here.
void expectSites(const sites::ImportedSites& got, const std::vector<Expected>& expected) {
    // Fatal, because the loop below indexes got.sites by the expected count.
    ASSERT_EQ(got.sites.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& e = expected[i];
        const sites::Site& s = got.sites[i].site;
        SCOPED_TRACE(e.name);
        EXPECT_EQ(s.folder, e.folder);
        EXPECT_EQ(s.name, e.name);
        EXPECT_EQ(s.protocol, e.protocol);
        EXPECT_EQ(s.host, e.host);
        EXPECT_EQ(s.port, e.port);
        EXPECT_EQ(s.user, e.user);
        EXPECT_EQ(s.password, e.password);
        EXPECT_EQ(got.sites[i].password, e.stored);
        EXPECT_EQ(s.transferMode, e.mode);
        EXPECT_EQ(s.nameEncoding, e.encoding);
        EXPECT_EQ(s.remoteFolder, e.remote);
        EXPECT_EQ(s.localFolder, e.local);
        // An imported site has no id yet; addImportedSites gives it one when it joins a list.
        EXPECT_TRUE(s.id.empty());
        // Whatever the importer lets through has to pass the same check as a site made by hand.
        EXPECT_EQ(sites::siteProblem(s), std::nullopt);
    }
}

// True if one and the same note begins with start and contains part. rfind with position 0 can
// match only at the beginning, which makes it a prefix test.
bool noted(const sites::ImportedSites& got, const std::string& start, const std::string& part) {
    return std::any_of(got.notes.begin(), got.notes.end(), [&](const std::string& note) {
        return note.rfind(start, 0) == 0 && note.find(part) != std::string::npos;
    });
}

TEST(SiteImport, FileZillaFoldersProtocolsPasswordsAndHostileValues) {
    std::string error;
    const auto got = sites::importFileZillaSites(readAll(sample("sitemanager.xml")), &error);
    ASSERT_TRUE(got) << error;
    EXPECT_EQ(got->source, "FileZilla");
    // Sites that were refused do not appear here, only in the notes. A value that could not be
    // taken over stays empty: "Dotted paths" keeps its password but loses both folders, and "Größe
    // Ö" comes in without its password.
    expectSites(*got, {
        {"Work", "Build server", Protocol::FtpExplicitTls, "ftp.example.org", 2121, "alice", PasswordKind::Ask,
         "s3cret w0rd", TransferMode::Active, "windows-1251", "/srv/builds", "/home/alice/builds"},
        {"Work/Клиенты", "Сервер Иван", Protocol::Ftp, "192.0.2.7", 21, "ivan", PasswordKind::Ask, std::nullopt,
         TransferMode::Passive, "UTF-8", "", ""},
        {"", "Größe Ö", Protocol::FtpImplicitTls, "2001:db8::21", 990, "bob", PasswordKind::Ask, std::nullopt,
         TransferMode::Default, "", "", ""},
        {"", "Public mirror", Protocol::FtpPlain, "mirror.example.net", 21, "", PasswordKind::None, std::nullopt,
         TransferMode::Default, "", "", ""},
        {"", "Deploy over SSH", Protocol::Sftp, "sftp.example.com", 22, "deploy", PasswordKind::None, std::nullopt,
         TransferMode::Default, "", "", ""},
        {"", "Dotted paths", Protocol::Ftp, "files.example.org", 0, "carol", PasswordKind::Ask, "pass",
         TransferMode::Default, "", "", ""},
        {"", "Old style name", Protocol::Ftp, "old.example.org", 21, "dave", PasswordKind::Ask, "plain old",
         TransferMode::Default, "", "", ""},
    });
    // The line break inside the comment has to survive, though one in a host name gets the site
    // refused.
    EXPECT_EQ(got->sites[0].site.comment, "nightly builds\nask Bob first");
    EXPECT_EQ(got->sites[0].site.mostTransfers, 2);
    // Sorted in a copy, so the test does not depend on the order in which folders are found.
    // "Work/Empty one" holds no site and must still be listed. The Cyrillic name sorts last, as
    // its UTF-8 bytes are above those of ASCII letters.
    std::vector<std::string> folders = got->folders;
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"Work", "Work/Empty one", "Work/Клиенты"}));
    EXPECT_TRUE(noted(*got, "Host with a line break", "not imported")) << "a host that could add a command";
    EXPECT_TRUE(noted(*got, "A web server", "not FTP or SFTP"));
    EXPECT_TRUE(noted(*got, "Größe Ö", "password cannot be read")) << "one under a master password";
    EXPECT_TRUE(noted(*got, "Dotted paths", "local folder"));
    EXPECT_TRUE(noted(*got, "Dotted paths", "remote folder"));
    // The exact count shows that nothing else was noted; "Dotted paths" accounts for two of the
    // five.
    EXPECT_EQ(got->notes.size(), 5u);
}

TEST(SiteImport, WinScpSessionsWithEscapedNamesAndFolders) {
    std::string error;
    const auto got = sites::importWinScpSessions(readAll(sample("WinSCP.ini")), &error);
    ASSERT_TRUE(got) << error;
    EXPECT_EQ(got->source, "WinSCP");
    // No row expects a stored password, even where the kind is Ask: passwords are not taken from
    // this format. Port 0 stands where no port of its own is expected, as opposed to the 2121 of
    // the first row.
    expectSites(*got, {
        {"Work/Clients", "Build server", Protocol::FtpExplicitTls, "ftp.example.org", 2121, "alice",
         PasswordKind::Ask, std::nullopt, TransferMode::Active, "windows-1251", "/srv/builds",
         "/home/alice/builds and more"},
        {"Work/Клиенты", "日本 site", Protocol::Sftp, "192.0.2.8", 0, "taro", PasswordKind::Ask, std::nullopt,
         TransferMode::Default, "", "", ""},
        {"", "Anonymous mirror", Protocol::FtpPlain, "2001:db8::21", 0, "", PasswordKind::None, std::nullopt,
         TransferMode::Passive, "", "", ""},
        {"", "Implicit", Protocol::FtpImplicitTls, "secure.example.net", 0, "eve", PasswordKind::Ask, std::nullopt,
         TransferMode::Passive, "", "", ""},
        {"", "Windows paths", Protocol::FtpPlain, "files.example.org", 0, "carol", PasswordKind::Ask, std::nullopt,
         TransferMode::Passive, "", "", ""},
    });
    EXPECT_EQ(got->sites[0].site.comment, "nightly builds");
    // The note names the site with its folder path, which tells apart sites of the same name.
    EXPECT_TRUE(noted(*got, "Work/Clients/Build server", "password is not taken over"));
    EXPECT_TRUE(noted(*got, "Bad  host", "not imported")) << "the name's line break became blanks";
    // Both folders are noted separately, and the site itself is still imported with the two fields
    // empty.
    EXPECT_TRUE(noted(*got, "Windows paths", "local folder"));
    EXPECT_TRUE(noted(*got, "Windows paths", "remote folder"));
    EXPECT_TRUE(noted(*got, "Storage", "not FTP or SFTP"));
    EXPECT_EQ(got->notes.size(), 5u) << "Default Settings and the workspace are no sites and not noted";
}

TEST(SiteImport, TheFileIsOnlyReadAndItsKindToldFromItsContent) {
    for (const char* name : {"sitemanager.xml", "WinSCP.ini"}) {
        SCOPED_TRACE(name);
        const std::string path = sample(name);
        // The state before and after the import. Content alone would miss a rewrite with the same
        // bytes, which the modification time shows down to the nanosecond.
        struct stat before {}, after {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const std::string bytes = readAll(path);
        std::string error;
        const auto got = sites::importSiteListFile(path, &error);
        ASSERT_TRUE(got) << error;
        // The source tells which importer was chosen, since importSiteListFile is given only the
        // path.
        EXPECT_EQ(got->source, std::string(name) == "WinSCP.ini" ? "WinSCP" : "FileZilla");
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(readAll(path), bytes);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
    // Entities that expand a thousand millionfold stop at the reader's limit.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE FileZilla3 [<!ENTITY e0 \"aaaaaaaaaa\">";
    // Each level names the one below ten times: e0 is 10 characters, e1 100, and e9 would be 10 to
    // the power of 10. The text itself stays small.
    for (int level = 1; level < 10; ++level) {
        laughs += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) laughs += "&e" + std::to_string(level - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><FileZilla3><Servers><Server><Host>&e9;</Host></Server></Servers></FileZilla3>";
    struct Case {
        std::string text, error;
    } cases[] = {
        {"<FileZilla3><Servers><Server><Host>h</Host>\n<Name>x</Nam></Server></Servers></FileZilla3>", "line 2"},
        {laughs, "line 1"},
        {"<?xml version=\"1.0\"?><Other/>", "not a FileZilla site manager file"},
        {"[Configuration]\nA=b\n", "no WinSCP sessions"},
        {"", "no WinSCP sessions"},
    };
    for (const auto& c : cases) {
        std::string error;
        // The first character picks the importer, and the length test comes first so that an empty
        // text goes to the WinSCP reader.
        const bool xml = !c.text.empty() && c.text[0] == '<';
        const auto got = xml ? sites::importFileZillaSites(c.text, &error) : sites::importWinScpSessions(c.text, &error);
        EXPECT_FALSE(got) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(sites::importSiteListFile(sample("absent.xml"), &error));
    EXPECT_NE(error.find("Cannot read"), std::string::npos) << error;
}

TEST(SiteImport, AddingGivesNewIdsUniqueNamesAndTheFoldersBelowTheTarget) {
    // The list already holds a "Build server" in the very folder where the imported sites will
    // land, so both newcomers clash with it and with each other.
    sites::SiteList list;
    sites::Site existing;
    existing.id = "0000000000000001";
    existing.name = "Build server";
    existing.folder = "Imported/Work";
    existing.host = "h";
    list.sites.push_back(existing);
    sites::ImportedSites imported;
    imported.folders = {"Work", "Work/Empty"};
    for (const char* name : {"Build server", "Build server"}) {
        sites::ImportedSite one;
        one.site.name = name;
        one.site.folder = "Work";
        one.site.host = "ftp.example.org";
        imported.sites.push_back(one);
    }
    // "Work" below the target "Imported" becomes "Imported/Work". The first newcomer finds its
    // name taken and becomes "(2)"; the second finds that one taken as well and becomes "(3)".
    const auto ids = sites::addImportedSites(list, "Imported", imported);
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_EQ(list.sites.size(), 3u);
    EXPECT_NE(ids[0], ids[1]);
    // The ids come back in the order in which the sites were appended, behind the existing one at
    // index 0.
    EXPECT_EQ(list.sites[1].id, ids[0]);
    EXPECT_EQ(list.sites[1].name, "Build server (2)");
    EXPECT_EQ(list.sites[2].name, "Build server (3)");
    EXPECT_EQ(list.sites[2].folder, "Imported/Work");
    // list.folders was empty before, so the target folder itself has to be added along with the
    // imported ones.
    EXPECT_EQ(list.folders, (std::vector<std::string>{"Imported", "Imported/Work", "Imported/Work/Empty"}));
}

}  // namespace
