// The site record and its file text: what a round trip keeps, what a file may not hold
// (each refused with its line), and the connect request a site makes.
#include <gtest/gtest.h>

#include "sites/SiteConnect.h"
#include "sites/SiteFile.h"

namespace {

// A site whose values are awkward to write as Key=value lines; the round trip fails if one of them
// is trimmed, split or left unescaped.
sites::Site fullSite() {
    sites::Site s;
    s.id = "00112233aabbccdd";
    // Holds a backslash, which is the escape character, and " = ", which must not be taken for the
    // separator of key and value.
    s.name = "Сервер \\ build = 1";
    s.folder = "Work/Clients";
    s.protocol = sites::Protocol::FtpExplicitTls;
    s.host = "ftp.example.org";
    s.port = 2121;
    s.user = "alice";
    s.password = sites::PasswordKind::Keyring;
    s.nameEncoding = "windows-1251";
    s.transferMode = sites::TransferMode::PassiveThenActive;
    s.mostTransfers = 2;
    // Zero is a value of its own here and has to come back as zero.
    s.keepLoginSeconds = 0;
    s.keepAliveSeconds = 0;
    s.timeZoneOffsetMinutes = -90;
    // The blank at the end belongs to the value, so a reader must not trim it.
    s.remoteFolder = "/pub/ with blanks ";
    s.localFolder = "/home/alice/Downloads";
    // Covers LF, a tab, CR LF and a final backslash, which must not swallow the end of the line.
    s.comment = "line one\nline\ttwo\r\nends in a backslash \\";
    // A key this version does not know is kept and written back, so saving a file does not lose
    // it.
    s.unknown = {{"LaterKey", "kept"}};
    return s;
}

TEST(SiteFile, ARoundTripKeepsEveryFieldFoldersAndUnknownKeys) {
    sites::SiteList list;
    list.folders = {"Empty", "Work", "Work/Clients"};
    // The other fields stay at their defaults, so the round trip also covers values nobody set.
    sites::Site minimal;
    minimal.id = "ffeeddccbbaa9988";
    minimal.name = "anon";
    minimal.host = "::1";
    minimal.protocol = sites::Protocol::Sftp;
    list.sites = {fullSite(), minimal};
    const std::string text = sites::formatSites(list);
    EXPECT_EQ(text.find("\nline two"), std::string::npos) << "a line break inside a value is escaped";
    std::string error;
    const auto back = sites::parseSites(text, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, list);
    // Formatting the parsed list again gives the same text, so saving without a change does not
    // alter the file.
    EXPECT_EQ(sites::formatSites(*back), text);
}

TEST(SiteFile, ParentFoldersAreAddedAndCrLfLinesRead) {
    // The error pointer may be null when the caller does not want the reason.
    const auto list = sites::parseSites("Format=1\r\n[Site]\r\nId=1\r\nName=a\r\nFolder=A/B/C\r\nHost=h\r\n", nullptr);
    ASSERT_TRUE(list);
    // Only A/B/C is named in the text; its parents A and A/B are added, parents first.
    EXPECT_EQ(list->folders, (std::vector<std::string>{"A", "A/B", "A/B/C"}));
    // The CR is part of the line end and must not stay in the value.
    EXPECT_EQ(list->sites.at(0).host, "h");
}

TEST(SiteFile, ASiteWithoutAnIdGetsOneAndAnEmptyTextIsAnEmptyList) {
    const auto list = sites::parseSites("Format=1\n[Site]\nName=a\nHost=h\n", nullptr);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->sites.at(0).id.size(), 16u);
    // An empty text is the one case that needs no Format line; the first row of the next test
    // shows that other text does.
    EXPECT_EQ(sites::parseSites("", nullptr), sites::SiteList{});
}

TEST(SiteFile, AFaultyFileIsRefusedWithItsLineAndReason) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"[Site]\nName=a\nHost=h\n", "line 1: no Format line"},
        {"Format=2\n", "line 1: format 2 is not one this version reads"},
        {"Format=1\n[Sites]\n", "line 2: unknown section [Sites]"},
        {"Format=1\nName=a\n", "line 2: the key Name outside a section"},
        {"Format=1\n[Site]\nName a\n", "line 3: not a Key=value line"},
        {"Format=1\n[Site]\nName=a\\x\n", "line 3: a backslash"},
        {"Format=1\n[Site]\nName=a\nHost=h\nPort=65536\n", "line 5: Port is not a number from 0 to 65535"},
        {"Format=1\n[Site]\nName=a\nHost=h\nProtocol=gopher\n", "line 5: Protocol has an unknown value \"gopher\""},
        {"Format=1\n[Site]\nName=a\nHost=h\nPassword=secret\n", "line 5: Password has an unknown value"},
        {"Format=1\n[Site]\nName=a\n\n[Site]\nName=b\nHost=h\n", "line 2: The site has no host."},
        {"Format=1\n[Site]\nName=a\nHost=h h\n", "line 2: The host \"h h\" is not a host name or address."},
        {"Format=1\n[Site]\nName=a\nHost=h\nUser=a\\nPASS x\n", "line 2: The user name contains a control character."},
        {"Format=1\n[Site]\nId=1\nName=a\nHost=h\n[Site]\nId=1\nName=b\nHost=h\n", "line 6: the id 1 is used by two sites"},
        {"Format=1\n[Folder]\nPath=a//b\n", "line 3: The folder \"a//b\" has an empty part."},
        {"Format=1\n[Site]\nName=a\nHost=h\nNameEncoding=x;rm\n", "line 2: The name encoding"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(sites::parseSites(c.text, &error)) << c.text;
        // Compares only the beginning, so the expected text may stop before the end of the
        // message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << "\n gave: " << error;
    }
}

TEST(SiteConnect, ASiteMakesTheConnectDialogsRequest) {
    // A port is left out of the URL when it is the protocol's default: 21 for ftp and ftpes, 990
    // for ftps, 22 for sftp. So ftps on port 21 keeps its ":21". Port 0 also means the default.
    // Protocol::Ftp gives no scheme, the host is put in lower case, an IPv6 address gets brackets,
    // and an empty user becomes "anonymous".
    const struct {
        sites::Protocol protocol;
        const char* host;
        std::uint16_t port;
        const char* user;
        std::optional<std::string> password;
        const char* url;
        const char* userName;
    } cases[] = {
        {sites::Protocol::Ftp, "FTP.Example.org", 0, "", std::nullopt, "ftp.example.org", "anonymous"},
        {sites::Protocol::Ftp, "ftp.example.org", 21, "Bob", std::string("pw"), "ftp.example.org", "Bob"},
        {sites::Protocol::FtpPlain, "h", 2121, "u", std::string(""), "ftp://h:2121", "u"},
        {sites::Protocol::FtpExplicitTls, "h", 21, "u", std::nullopt, "ftpes://h", "u"},
        {sites::Protocol::FtpImplicitTls, "h", 990, "u", std::nullopt, "ftps://h", "u"},
        {sites::Protocol::FtpImplicitTls, "h", 21, "u", std::nullopt, "ftps://h:21", "u"},
        {sites::Protocol::Ftp, "::1", 2121, "u", std::nullopt, "[::1]:2121", "u"},
        {sites::Protocol::Sftp, "h", 22, "u", std::nullopt, "sftp://h", "u"},
        {sites::Protocol::Sftp, "h", 2222, "u", std::nullopt, "sftp://h:2222", "u"},
    };
    for (const auto& c : cases) {
        sites::Site site;
        site.name = "n";
        site.protocol = c.protocol;
        site.host = c.host;
        site.port = c.port;
        site.user = c.user;
        // A row that is not a valid site would prove nothing about the request, so this is checked
        // first.
        EXPECT_FALSE(sites::siteProblem(site)) << c.url;
        const engine::ConnectAnswer answer = sites::connectRequest(site, c.password);
        EXPECT_EQ(answer.Action, 0);
        EXPECT_EQ(answer.URL, c.url);
        EXPECT_EQ(answer.UserName, c.userName);
        // An empty password is absent, as the Connect dialog's empty box gives it.
        EXPECT_EQ(answer.Password, c.password && !c.password->empty() ? c.password : std::nullopt) << c.url;
    }
}

TEST(SiteNames, ACopyGetsTheFirstFreeNumberInItsFolder) {
    sites::SiteList list;
    // The sites have no folder set, so they lie in the top one, named "" below.
    for (const char* name : {"a", "a (2)"}) {
        sites::Site s;
        s.name = name;
        list.sites.push_back(s);
    }
    // Both "a" and "a (2)" are taken, so counting goes on to 3.
    EXPECT_EQ(sites::unusedName(list, "", "a"), "a (3)");
    EXPECT_EQ(sites::unusedName(list, "", "b"), "b");
    // Names have to be unique only within one folder, so "a" is free in another.
    EXPECT_EQ(sites::unusedName(list, "Other", "a"), "a");
}

}  // namespace
