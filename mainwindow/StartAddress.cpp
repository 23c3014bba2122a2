// Parsing of the start address and the Connect dialog's opening values.
#include "mainwindow/StartAddress.h"

#include "ui/Settings.h"
#include "runtime/Services.h"

namespace mainwindow {

// Cuts an address text into scheme, user and host from left to right, and lays the result over the
// stored settings to fill the Connect dialog. A refusal returns nullopt and sets error if the
// caller passed a pointer; success leaves error untouched. From ann:x@host:21/ come server
// host:21, user ann and passwordDropped true.
std::optional<StartAddress> parseStartAddress(const QString& text, QString* error) {
    auto fail = [error](const char* reason) -> std::optional<StartAddress> {
        if (error) *error = QString::fromLatin1(reason);
        return std::nullopt;
    };
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return fail("the address contains control characters");

    QString rest = text;
    QString scheme;
    const qsizetype schemeEnd = rest.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        scheme = rest.left(schemeEnd + 3);
        rest = rest.mid(schemeEnd + 3);
    }
    StartAddress address;
    // The last @ splits, so a user name may hold one itself: me@home@host gives user me@home.
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        QString user = rest.left(at);
        rest = rest.mid(at + 1);
        // The first colon ends the user name, so a password may hold more of them.
        const qsizetype colon = user.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            // A password on the command line is visible to every user of the machine.
            user = user.left(colon);
            address.passwordDropped = true;
        }
        if (user.isEmpty()) return fail("the user name before \"@\" is empty");
        address.userName = user;
    }
    // One trailing slash is tolerated; of two, the second stays and is refused as a path.
    if (rest.endsWith(QLatin1Char('/'))) rest.chop(1);
    if (rest.contains(QLatin1Char('/'))) return fail("a path is not part of the address");
    if (rest.isEmpty()) return fail("the address names no host");
    address.server = scheme + rest;
    return address;
}

// With an address, its user replaces the default even when it named none; the guest password still
// comes from the settings.
dialogs::ConnectDefaults connectDefaults(const std::optional<StartAddress>& address) {
    const QString app = QString::fromLatin1(runtime::ApplicationTitle);
    const QString section = QStringLiteral("Settings");
    dialogs::ConnectDefaults defaults;
    defaults.server = kit::GetSetting(app, section, QStringLiteral("DefaultServer"),
                                      QString::fromLatin1(dialogs::DefaultPublicServer));
    defaults.guestPassword = kit::GetSetting(app, section, QStringLiteral("GuestPassword"),
                                             QString::fromLatin1(dialogs::DefaultGuestPassword));
    if (address) {
        defaults.server = address->server;
        defaults.userName = address->userName;
    }
    return defaults;
}

}  // namespace mainwindow
