// The Connect dialog: the server name and either an anonymous login (user "anonymous",
// a guest e-mail address as password) or a user name and password. It checks only that a
// server name was entered. After it has closed, Action tells whether the person confirmed
// (0) or cancelled (1), and URL, UserName and Password what was entered; an empty user
// name or password box gives an absent value, which is not the same as an empty text.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "dialogs/RecentServers.h"
#include "runtime/Services.h"

namespace kit {
class PasswordStore;
}

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace dialogs {

// What the boxes hold when the dialog opens.
struct ConnectDefaults {
    QString server;                     // the server box
    QString guestPassword;              // the anonymous login's e-mail placeholder
    std::optional<QString> userName;    // a named login: the user box, anonymous cleared
    // The password typed before (a login the server refused): the password box holds it,
    // selected, with the focus, to be typed over.
    std::optional<QString> password;
    // The boxes are filled already (an address given at start): the focus is on OK.
    bool focusOK = false;
};

// The host and placeholder used when nothing else is configured.
inline constexpr const char* DefaultPublicServer = "speedtest.tele2.net";
inline constexpr const char* DefaultGuestPassword = "guest@x.test";

class frmConnect : public QDialog {
    Q_OBJECT
public:
    // passwords: where a password the person asks to keep goes; nullptr: nowhere.
    frmConnect(runtime::Services& services, const ConnectDefaults& defaults, QWidget* parent = nullptr,
               kit::PasswordStore* passwords = nullptr);

    std::int32_t Action() const { return m_action; }
    void setAction(std::int32_t action) { m_action = action; }
    const std::optional<std::string>& URL() const { return m_url; }
    void setURL(std::optional<std::string> url) { m_url = std::move(url); }
    const std::optional<std::string>& UserName() const { return m_userName; }
    void setUserName(std::optional<std::string> name) { m_userName = std::move(name); }
    const std::optional<std::string>& Password() const { return m_password; }
    void setPassword(std::optional<std::string> password) { m_password = std::move(password); }

    QLineEdit& txtURL() { return *m_txtURL; }
    QLineEdit& txtUserName() { return *m_txtUserName; }
    QLineEdit& txtPassword() { return *m_txtPassword; }
    QPushButton& cmdOK() { return *m_cmdOK; }
    QPushButton& cmdCancel() { return *m_cmdCancel; }
    QCheckBox& chkAnonym() { return *m_chkAnonym; }
    QGroupBox& Frame3() { return *m_frame3; }
    // The servers used before, and the box that keeps the password in the keyring.
    QToolButton& cmdRecent() { return *m_cmdRecent; }
    QMenu& recentMenu() { return *m_recentMenu; }
    QCheckBox& chkRemember() { return *m_chkRemember; }
    // Opens the list of recent servers under the server box, inside the dialog's width.
    void openRecent();
    // Fills the boxes from a recent server (and the password from the keyring, later).
    void chooseRecent(const RecentServer& entry);

    // The recent servers' menu ends in "Site Manager...": the dialog closes as cancelled,
    // and the window opens the Site Manager.
    bool siteManagerAsked() const { return m_siteManagerAsked; }

    void chkAnonym_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

public slots:
    // Esc and the window frame's close control count as Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    runtime::Services& m_services;
    QString m_guestPassword;

    // The fields, in the order of their declaration.
    std::optional<std::string> m_url;
    std::optional<std::string> m_password;
    std::optional<std::string> m_userName;
    std::int32_t m_action = 0;

    QWidget* m_startFocus = nullptr;   // the control the dialog opens in
    QGroupBox* m_frame1;
    QLabel* m_label1;
    QLineEdit* m_txtURL;
    QGroupBox* m_frame2;
    QLineEdit* m_txtUserName;
    QGroupBox* m_frame3;
    QLineEdit* m_txtPassword;
    QPushButton* m_cmdOK;
    QPushButton* m_cmdCancel;
    QCheckBox* m_chkAnonym;
    QToolButton* m_cmdRecent;
    QMenu* m_recentMenu;
    QCheckBox* m_chkRemember;
    kit::PasswordStore* m_passwords;
    std::vector<RecentServer> m_recent;
    int m_choice = 0;
    bool m_siteManagerAsked = false;   // counts choices, so a late keyring answer fills only its own

    void updateRemember();
    void rememberServer();
};

}  // namespace dialogs
