// The Connect dialog.
#include "dialogs/frmConnect.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/Control.h"
#include "ui/Twips.h"

namespace dialogs {
namespace {

std::optional<std::string> textOrAbsent(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

const QString AnonymousUser = QStringLiteral("anonymous");

// The label before the box says " ftp://" already: an address of that scheme shows the
// rest only. Other schemes stay, since they change how the connection is made.
QString withoutLabelledScheme(const QString& server) {
    const QString plain = QStringLiteral("ftp://");
    return server.startsWith(plain, Qt::CaseInsensitive) ? server.mid(plain.size()) : server;
}

}  // namespace

frmConnect::frmConnect(runtime::Services& services, const ConnectDefaults& defaults, QWidget* parent)
    : QDialog(parent), m_services(services), m_guestPassword(defaults.guestPassword) {
    using kit::moveControl;
    setWindowTitle(QStringLiteral("Connect to..."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(kit::designFont());
    setFixedSize(kit::Twips::size(5280, 1620));

    m_frame1 = new QGroupBox(QStringLiteral("URL"), this);
    moveControl(*m_frame1, 120, 120, 3735, 615);
    m_label1 = new QLabel(QStringLiteral(" ftp://"), m_frame1);
    moveControl(*m_label1, 120, 240, 855, 255);
    m_txtURL = new QLineEdit(withoutLabelledScheme(defaults.server), m_frame1);
    moveControl(*m_txtURL, 600, 240, 3015, 285);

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
    // With a user name given, what is left to type is the password.
    m_startFocus = m_chkAnonym->isChecked() ? m_txtURL : m_txtPassword;
    m_startFocus->setFocus();

    connect(m_chkAnonym, &QCheckBox::clicked, this, &frmConnect::chkAnonym_Click);
    connect(m_cmdOK, &QPushButton::clicked, this, &frmConnect::cmdOK_Click);
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmConnect::cmdCancel_Click);
}

void frmConnect::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_startFocus->setFocus();
}

void frmConnect::chkAnonym_Click() {
    // Fills the boxes only; the person may edit both either way.
    if (m_chkAnonym->isChecked()) {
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
    m_url = m_txtURL->text().toLower().toStdString();
    m_userName = textOrAbsent(m_txtUserName->text());
    m_password = textOrAbsent(m_txtPassword->text());
    m_action = 0;
    accept();
}

void frmConnect::cmdCancel_Click() { reject(); }

void frmConnect::reject() {
    m_action = 1;
    QDialog::reject();
}

}  // namespace dialogs
