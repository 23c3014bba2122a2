// The command-line address and the Connect dialog's opening values.
#include <gtest/gtest.h>

#include "mainwindow/StartAddress.h"
#include "tests/mainwindow/GuiTestSupport.h"

using mainwindow::parseStartAddress;

namespace {

// Feeds address texts to parseStartAddress and passes results on to connectDefaults, which
// combines them with the settings store and the built-in constants. The first test walks a table
// in which a refused text has to give both an empty result and an error message. The second
// depends on the order of its steps: a cleared store, then a stored host, then an address that has
// to win over that host.
TEST(StartAddress, SplitsServerAndUserAndRefusesWhatIsNoAddress) {
    struct Case {
        const char* text;
        const char* server;   // nullptr: refused
        std::optional<QString> user;
        bool passwordDropped;
    };
    const Case cases[] = {
        {"ftp.example.org", "ftp.example.org", std::nullopt, false},
        {"alice@ftp.example.org:2121", "ftp.example.org:2121", "alice", false},
        {"ftps://bob@[::1]:990", "ftps://[::1]:990", "bob", false},
        {"ftpes://host/", "ftpes://host", std::nullopt, false},
        {"me@mail.test@host", "host", "me@mail.test", false},
        {"carol:secret@host", "host", "carol", true},
        {"", nullptr, std::nullopt, false},
        {"@host", nullptr, std::nullopt, false},
        {"ftp://", nullptr, std::nullopt, false},
        {"host/pub", nullptr, std::nullopt, false},
        {"ho\nst", nullptr, std::nullopt, false},
        {"host\r\nQUIT", nullptr, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const auto address = parseStartAddress(QString::fromUtf8(c.text), &error);
        if (!c.server) {
            EXPECT_FALSE(address.has_value());
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        // An ASSERT leaves the whole test, not just this case; without it the lines below would
        // read an empty optional.
        ASSERT_TRUE(address.has_value()) << error.toStdString();
        EXPECT_EQ(address->server, c.server);
        EXPECT_EQ(address->userName, c.user);
        EXPECT_EQ(address->passwordDropped, c.passwordDropped);
    }
}

TEST(StartAddress, DialogOpensWithTheStoredOrBuiltInHostUnlessAnAddressIsGiven) {
    guitest::clearSettings();
    auto defaults = mainwindow::connectDefaults(std::nullopt);
    EXPECT_EQ(defaults.server, dialogs::DefaultPublicServer);
    EXPECT_EQ(defaults.guestPassword, dialogs::DefaultGuestPassword);
    EXPECT_EQ(defaults.guestPassword.size(), 12);
    EXPECT_FALSE(defaults.userName);

    guitest::storeSetting("DefaultServer", "ftp.example.org");
    EXPECT_EQ(mainwindow::connectDefaults(std::nullopt).server, "ftp.example.org");

    defaults = mainwindow::connectDefaults(parseStartAddress("dave@127.0.0.1:2121", nullptr));
    EXPECT_EQ(defaults.server, "127.0.0.1:2121");
    EXPECT_EQ(defaults.userName, "dave");
}

}  // namespace
