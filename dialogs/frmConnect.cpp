// The Connect dialog.
#include "dialogs/frmConnect.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

#include "ui/Control.h"
#include "ui/PasswordStore.h"
#include "ui/Twips.h"

namespace dialogs {
namespace {

// Collects an address, a user name and a password, and on OK stores them for the caller, with an
// empty box stored as absent. The Anonymous box decides what the two login boxes hold, and whether
// the password may be kept. Recent servers are loaded once, when the dialog is built; choosing one
// fills the boxes and may fetch its password from the keyring, whose answer can come later. OK
// also updates the recent list and the keyring before the dialog closes.
std::optional<std::string> textOrAbsent(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

// Both the text put in the box and the value that marks an anonymous login; the comparisons with
// it are case-sensitive.
const QString AnonymousUser = QStringLiteral("anonymous");

// The label before the box says " ftp://" already: an address of that scheme shows the
// rest only. Other schemes stay, since they change how the connection is made.
QString withoutLabelledScheme(const QString& server) {
    const QString plain = QStringLiteral("ftp://");
    return server.startsWith(plain, Qt::CaseInsensitive) ? server.mid(plain.size()) : server;
}

}  // namespace

frmConnect::frmConnect(runtime::Services& services, const ConnectDefaults& defaults, QWidget* parent,
                       kit::PasswordStore* passwords)
    : QDialog(parent), m_services(services), m_guestPassword(defaults.guestPassword), m_passwords(passwords) {
    using kit::moveControl;
    setWindowTitle(QStringLiteral("Connect to..."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(kit::designFont());
    // One row below the design's, for the box that keeps the password.
    setFixedSize(kit::Twips::size(5280, 1900));

    m_frame1 = new QGroupBox(QStringLiteral("URL"), this);
    moveControl(*m_frame1, 120, 120, 3735, 615);
    m_label1 = new QLabel(QStringLiteral(" ftp://"), m_frame1);
    moveControl(*m_label1, 120, 240, 855, 255);
    m_txtURL = new QLineEdit(withoutLabelledScheme(defaults.server), m_frame1);
    moveControl(*m_txtURL, 600, 240, 2715, 285);
    // The servers used before, from a button at the box's end (or Alt+Down in the box).
    m_cmdRecent = new QToolButton(m_frame1);
    m_cmdRecent->setObjectName(QStringLiteral("cmdRecent"));
    m_cmdRecent->setArrowType(Qt::DownArrow);
    m_cmdRecent->setToolTip(QStringLiteral("Servers used before, and the Site Manager"));
    m_cmdRecent->setFocusPolicy(Qt::NoFocus);
    moveControl(*m_cmdRecent, 3315, 240, 300, 285);
    m_recentMenu = new QMenu(this);
    m_recent = RecentServers::load();
    for (const RecentServer& entry : m_recent) {
        QAction* action = m_recentMenu->addAction(entry.key());
        connect(action, &QAction::triggered, this, [this, entry] { chooseRecent(entry); });
    }
    m_recentMenu->addSeparator();
    QAction* siteManager = m_recentMenu->addAction(QStringLiteral("Site Manager..."));
    siteManager->setObjectName(QStringLiteral("mnuSiteManager"));
    connect(siteManager, &QAction::triggered, this, [this] {
        m_siteManagerAsked = true;
        reject();
    });
    connect(m_cmdRecent, &QToolButton::clicked, this, &frmConnect::openRecent);
    auto* openRecent = new QAction(m_txtURL);
    openRecent->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
    openRecent->setShortcutContext(Qt::WidgetShortcut);
    connect(openRecent, &QAction::triggered, m_cmdRecent, &QToolButton::click);
    m_txtURL->addAction(openRecent);

    m_frame2 = new QGroupBox(QStringLiteral("User Name"), this);
    moveControl(*m_frame2, 120, 840, 1815, 615);
    m_txtUserName = new QLineEdit(AnonymousUser, m_frame2);
    moveControl(*m_txtUserName, 120, 240, 1575, 285);

    m_frame3 = new QGroupBox(QStringLiteral("Your E-Mail Address"), this);
    moveControl(*m_frame3, 2040, 840, 1815, 615);
    m_txtPassword = new QLineEdit(m_guestPassword, m_frame3);
    moveControl(*m_txtPassword, 120, 240, 1575, 285);
    m_txtPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    m_txtPassword->setEchoMode(QLineEdit::Password);

    m_cmdOK = new QPushButton(QStringLiteral("OK"), this);
    moveControl(*m_cmdOK, 3960, 240, 1215, 375);
    m_cmdOK->setDefault(true);
    m_cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    moveControl(*m_cmdCancel, 3960, 720, 1215, 375);
    m_chkAnonym = new QCheckBox(QStringLiteral("Anonymous"), this);
    moveControl(*m_chkAnonym, 3960, 1200, 1215, 255);
    m_chkAnonym->setChecked(true);
    m_chkRemember = new QCheckBox(QStringLiteral("&Keep the password in the system keyring"), this);
    m_chkRemember->setObjectName(QStringLiteral("chkRemember"));
    moveControl(*m_chkRemember, 120, 1530, 3735, 255);

    // A user name given on the command line stands for a named login.
    if (defaults.userName && *defaults.userName != AnonymousUser) {
        m_chkAnonym->setChecked(false);
        chkAnonym_Click();
        m_txtUserName->setText(*defaults.userName);
    }

    setTabOrder(m_txtURL, m_txtUserName);
    setTabOrder(m_txtUserName, m_txtPassword);
    setTabOrder(m_txtPassword, m_cmdOK);
    setTabOrder(m_cmdOK, m_cmdCancel);
    setTabOrder(m_cmdCancel, m_chkAnonym);
    setTabOrder(m_chkAnonym, m_chkRemember);
    // With a user name given, what is left to type is the password; with everything
    // given, OK.
    m_startFocus = m_chkAnonym->isChecked() ? m_txtURL : m_txtPassword;
    if (defaults.focusOK && m_chkAnonym->isChecked()) m_startFocus = m_cmdOK;
    if (defaults.password) {
        m_txtPassword->setText(*defaults.password);
        m_startFocus = m_txtPassword;
    }
    m_startFocus->setFocus();

    connect(m_chkAnonym, &QCheckBox::clicked, this, &frmConnect::chkAnonym_Click);
    connect(m_chkAnonym, &QCheckBox::toggled, this, &frmConnect::updateRemember);
    updateRemember();
    connect(m_cmdOK, &QPushButton::clicked, this, &frmConnect::cmdOK_Click);
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmConnect::cmdCancel_Click);
}

void frmConnect::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_startFocus->setFocus();
    if (m_startFocus == m_txtPassword) m_txtPassword->selectAll();
}

void frmConnect::chkAnonym_Click() {
    // Fills the boxes only; the person may edit both either way.
    if (m_chkAnonym->isChecked()) {
        // Both boxes are overwritten on each switch, so anything typed there before is lost. The
        // e-mail address is shown in plain text, a password is not.
        m_txtUserName->setText(AnonymousUser);
        m_txtPassword->setEchoMode(QLineEdit::Normal);
        m_txtPassword->setText(m_guestPassword);
        m_frame3->setTitle(QStringLiteral("Your E-Mail Address"));
    } else {
        m_txtUserName->clear();
        m_txtPassword->setEchoMode(QLineEdit::Password);
        m_txtPassword->clear();
        m_frame3->setTitle(QStringLiteral("Password"));
    }
}

void frmConnect::cmdOK_Click() {
    if (m_txtURL->text().isEmpty()) {
        m_services.MsgBox("Enter a URL or click on Cancel button.", runtime::MsgButtons::Ok,
                          runtime::MsgIcon::Information, std::string("Invalid URL"));
        return;
    }
    // A user named in the server box ("sftp://bob@host") is the login's: it takes the place
    // of the anonymous login (whose e-mail address is no password of bob's) or of an empty
    // user box, and the server goes on without it.
    QString url = m_txtURL->text();
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    const qsizetype hostStart = scheme < 0 ? 0 : scheme + 3;
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'));
    std::optional<std::string> urlUser;
    if (at > hostStart) {
        urlUser = url.mid(hostStart, at - hostStart).toStdString();
        url = url.left(hostStart) + url.mid(at + 1);
    }
    m_url = url.toLower().toStdString();
    m_userName = textOrAbsent(m_txtUserName->text());
    m_password = textOrAbsent(m_txtPassword->text());
    if (urlUser && (m_chkAnonym->isChecked() || !m_userName)) {
        if (m_chkAnonym->isChecked()) m_password = std::nullopt;
        m_userName = urlUser;
    }
    m_action = 0;
    rememberServer();
    accept();
}

void frmConnect::updateRemember() {
    // An anonymous login's password is only an e-mail address: nothing to keep.
    const bool keyring = m_passwords && m_passwords->available();
    // For an anonymous login the box is greyed out but keeps its tick, so going back to a named
    // login restores it. Code that reads the tick must therefore also check that the box is
    // enabled.
    m_chkRemember->setEnabled(keyring && !m_chkAnonym->isChecked());
    if (!keyring) {
        m_chkRemember->setChecked(false);
        m_chkRemember->setToolTip(m_passwords ? m_passwords->unavailableReason()
                                              : QStringLiteral("No system keyring is available, so passwords cannot be kept."));
    } else {
        m_chkRemember->setToolTip(QStringLiteral("The password goes to the system keyring, never to the settings file."));
    }
}

void frmConnect::openRecent() {
    // Under the server box and within the dialog's width: a long address is shortened in
    // its middle, where the user and the host's end stay readable.
    const QPoint at = m_txtURL->mapToGlobal(QPoint(0, m_txtURL->height()));
    const int room = mapToGlobal(QPoint(width(), 0)).x() - at.x();
    const int textRoom = room - 6 * m_recentMenu->fontMetrics().averageCharWidth();   // the entry's margins
    const QList<QAction*> actions = m_recentMenu->actions();
    for (qsizetype i = 0; i < actions.size() && i < static_cast<qsizetype>(m_recent.size()); ++i) {
        const QString text = m_recent[static_cast<std::size_t>(i)].key();
        actions[i]->setText(m_recentMenu->fontMetrics().elidedText(text, Qt::ElideMiddle, textRoom));
        actions[i]->setToolTip(text);
    }
    m_recentMenu->setMinimumWidth(std::min(room, m_cmdRecent->geometry().right() - m_txtURL->x()));
    m_recentMenu->setMaximumWidth(room);
    m_recentMenu->popup(at);
}

void frmConnect::chooseRecent(const RecentServer& entry) {
    // Numbers each choice, so that a late keyring answer can be matched to it: if the second
    // server is picked while the first one's password is being read, that answer carries 1,
    // m_choice is 2, and it is dropped.
    const int choice = ++m_choice;
    m_txtURL->setText(withoutLabelledScheme(entry.server));
    const bool anonymous = entry.user == AnonymousUser;
    // The tick is changed first because chkAnonym_Click reads it. The change also runs
    // updateRemember, so the keyring box has its right state when it is tested below.
    if (m_chkAnonym->isChecked() != anonymous) {
        m_chkAnonym->setChecked(anonymous);
        chkAnonym_Click();
    }
    if (!anonymous) {
        m_txtUserName->setText(entry.user);
        // Clears what was typed for another server, so it is not sent to this one if the keyring
        // has no password to give.
        m_txtPassword->clear();
    }
    m_chkRemember->setChecked(entry.passwordKept && m_chkRemember->isEnabled());
    if (entry.passwordKept && m_passwords && m_passwords->available()) {
        // Turns null when the dialog is destroyed, which a plain this would not.
        QPointer<frmConnect> self(this);
        m_passwords->read(entry.key(), [self, choice](std::optional<QString> password) {
            // The dialog may have gone, or another server been chosen, meanwhile.
            if (!self || self->m_choice != choice || !password) return;
            self->m_txtPassword->setText(*password);
        });
    }
}

void frmConnect::rememberServer() {
    // The entry's key names the password in the keyring, so it must be built here exactly as
    // chooseRecent will later read it back.
    RecentServer entry{m_txtURL->text().toLower(), m_txtUserName->text(), false};
    if (entry.user.isEmpty()) entry.user = AnonymousUser;
    // An empty password is not stored, even with the box ticked.
    const bool keep = m_chkRemember->isEnabled() && m_chkRemember->isChecked() && !m_txtPassword->text().isEmpty();
    bool keptBefore = false;
    // Finds out whether this same user and server had a password kept, which decides whether there
    // is one to remove.
    for (const RecentServer& old : m_recent)
        if (old.key() == entry.key()) keptBefore = old.passwordKept;
    if (keep) {
        // No null check is needed: the box is enabled only when a password store exists and is
        // available.
        m_passwords->write(entry.key(), m_txtPassword->text());
        entry.passwordKept = true;
    } else if (keptBefore && m_passwords && m_passwords->available()) {
        m_passwords->remove(entry.key());   // the person no longer wants it kept
    }
    // Runs whether or not a password is kept, so the server moves to the top of the list.
    RecentServers::remember(entry);
}

void frmConnect::cmdCancel_Click() { reject(); }

// Escape and the window's close button also arrive here through QDialog, so each way of leaving
// without OK records 1.
void frmConnect::reject() {
    m_action = 1;
    QDialog::reject();
}

}  // namespace dialogs
