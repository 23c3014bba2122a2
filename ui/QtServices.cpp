// Message box, input box, save dialog and certificate question shown with Qt; the settings store.
#include "ui/QtServices.h"

#include <QFile>
#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <optional>

#include "resources/Art.h"

#include "ui/Settings.h"

namespace kit {
namespace {

// Turns the runtime's requests into Qt dialogs and settings calls, and the person's answer back
// into runtime values. Each dialog runs its own event loop, so the caller gets its answer only
// once the dialog is closed. Texts pass through qs as UTF-8, while the save path goes through
// QFile's name encoding, because a file name need not be valid UTF-8. The settings methods hand
// over to the free functions of the same names, under the application title.
QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Our own pictures: Qt's standard ones come from the icon theme, and a machine without
// one shows Qt's fallback drawings.
void showPicture(QMessageBox& box, runtime::MsgIcon icon) {
    // Stays empty for MsgIcon::None, and the box then keeps the NoIcon it was built with.
    std::optional<art::MessagePicture> picture;
    switch (icon) {
    case runtime::MsgIcon::None: break;
    case runtime::MsgIcon::Information: picture = art::MessagePicture::Information; break;
    case runtime::MsgIcon::Warning: picture = art::MessagePicture::Warning; break;
    case runtime::MsgIcon::Question: picture = art::MessagePicture::Question; break;
    }
    if (!picture) return;
    const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    // The pixel ratio keeps the picture sharp on a scaled screen: size 32 at ratio 2 asks for 64
    // pixels a side.
    box.setIconPixmap(art::messageIcon(*picture).pixmap(QSize(size, size), box.devicePixelRatioF()));
}

// A box is as wide as its text needs, which for a short text is narrower than the title
// bar needs for the title: the window manager would cut the title short. The box is made
// wide enough for the title, the title bar's picture and its buttons.
void keepTitleWhole(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    const int titleBarRoom = 6 * metrics.height();   // picture and the three frame buttons
    const int wanted = metrics.horizontalAdvance(box.windowTitle()) + titleBarRoom;
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

}  // namespace

runtime::MsgResult QtServices::MsgBox(const std::string& prompt, runtime::MsgButtons buttons, runtime::MsgIcon icon,
                                      const std::optional<std::string>& title) {
    const bool yesNo = buttons == runtime::MsgButtons::YesNo;
    QMessageBox box(QMessageBox::NoIcon, qs(title.value_or(runtime::ApplicationTitle)), qs(prompt),
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, m_parent);
    showPicture(box, icon);
    // Server replies and error texts are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    keepTitleWhole(box);
    const int answer = box.exec();
    if (!yesNo) return runtime::MsgResult::Ok;
    return answer == QMessageBox::Yes ? runtime::MsgResult::Yes : runtime::MsgResult::No;
}

std::string QtServices::InputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText) {
    QInputDialog dialog(m_parent);
    dialog.setWindowTitle(qs(title.empty() ? std::string(runtime::ApplicationTitle) : title));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(qs(prompt));
    dialog.setTextValue(qs(defaultText));
    // Wide enough to show the whole prefilled text (often a full path), within the screen.
    if (auto* edit = dialog.findChild<QLineEdit*>()) {
        const QFontMetrics metrics = edit->fontMetrics();
        // With 900 pixels of text and an average character of 7, wanted is 928; on a screen 1200
        // wide the next step cuts it to 900.
        int wanted = metrics.horizontalAdvance(dialog.textValue()) + 4 * metrics.averageCharWidth();
        if (const QScreen* screen = m_parent ? m_parent->screen() : QGuiApplication::primaryScreen())
            wanted = std::min(wanted, screen->availableGeometry().width() * 3 / 4);
        edit->setMinimumWidth(std::max(edit->minimumSizeHint().width(), wanted));
    }
    // Cancel gives the empty text, which the caller cannot tell from OK on an empty field.
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.textValue().toStdString();
}

std::optional<std::string> QtServices::ShowSave(const std::string& fileName, bool confirmOverwrite) {
    QFileDialog::Options options;
    // Qt asks before overwriting by default, so the flag is needed only to silence it.
    if (!confirmOverwrite) options |= QFileDialog::DontConfirmOverwrite;
    const QString chosen = QFileDialog::getSaveFileName(m_parent, QString(), QFile::decodeName(fileName.c_str()),
                                                        QString(), nullptr, options);
    if (chosen.isEmpty()) return std::nullopt;
    // The reverse of decodeName above, so the path goes back in the encoding fileName came in.
    const QByteArray local = QFile::encodeName(chosen);
    return std::string(local.constData(), static_cast<std::size_t>(local.size()));
}

runtime::CertificateChoice QtServices::AskCertificate(const runtime::CertificatePrompt& prompt) {
    // An IPv6 host goes in brackets, so the port stays apart from it.
    const QString host = prompt.host.find(':') != std::string::npos ? QStringLiteral("[%1]").arg(qs(prompt.host))
                                                                     : qs(prompt.host);
    // All in the one plain-text label: the server writes subject and issuer, and the
    // informative text would take markup in them for rich text.
    const QString text =
        prompt.hostKeyType.empty()
            ? QStringLiteral("The certificate of %1:%2 could not be verified: %3\n\n"
                             "Subject: %4\nIssuer: %5\nValid from %6 to %7\nSHA-256: %8\n\n"
                             "Connect anyway only if you know this is the server's own certificate.")
                  .arg(host)
                  .arg(prompt.port)
                  .arg(qs(prompt.reason), qs(prompt.subject), qs(prompt.issuer), qs(prompt.validFrom),
                       qs(prompt.validTo), qs(prompt.sha256))
            // OpenSSH's own words for the fingerprint, so it compares with what ssh-keygen -l prints.
            : QStringLiteral("The host key of %1:%2 is not known: %3\n\n"
                             "Key type: %4\nFingerprint: %5\n\n"
                             "Connect only if you know this is the server's own key. Trust Always adds it to "
                             "known_hosts.")
                  .arg(host)
                  .arg(prompt.port)
                  .arg(qs(prompt.reason), qs(prompt.hostKeyType), qs(prompt.sha256));
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tarnwick Client"), text, QMessageBox::NoButton, m_parent);
    showPicture(box, runtime::MsgIcon::Warning);
    box.setTextFormat(Qt::PlainText);
    // So the fingerprint can be copied and compared.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* always = box.addButton(QStringLiteral("Trust &Always"), QMessageBox::AcceptRole);
    QPushButton* once = box.addButton(QStringLiteral("Trust &Once"), QMessageBox::AcceptRole);
    QPushButton* refuse = box.addButton(QStringLiteral("&Refuse"), QMessageBox::RejectRole);
    box.setDefaultButton(refuse);
    box.setEscapeButton(refuse);
    box.exec();
    if (box.clickedButton() == always) return runtime::CertificateChoice::TrustAlways;
    if (box.clickedButton() == once) return runtime::CertificateChoice::TrustOnce;
    return runtime::CertificateChoice::Refuse;
}

std::optional<std::string> QtServices::AskSecret(const runtime::SecretPrompt& prompt) {
    const QString host = prompt.host.find(':') != std::string::npos ? QStringLiteral("[%1]").arg(qs(prompt.host))
                                                                     : qs(prompt.host);
    QInputDialog dialog(m_parent);
    dialog.setWindowTitle(QStringLiteral("Tarnwick Client"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    // The prompt as ssh gives it (a server's own words for keyboard-interactive): never markup.
    dialog.setLabelText(QStringLiteral("%1:%2 asks:\n\n%3").arg(host).arg(prompt.port).arg(qs(prompt.prompt)));
    for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue().toStdString();
}

std::vector<std::pair<std::string, std::string>> QtServices::GetAllSettings(const std::string& section) {
    std::vector<std::pair<std::string, std::string>> result;
    // The kit:: is needed: inside the class the plain name finds this method, not the free
    // function.
    for (const auto& [key, value] : kit::GetAllSettings(QString::fromLatin1(runtime::ApplicationTitle), qs(section)))
        result.emplace_back(key.toStdString(), value.toStdString());
    return result;
}

void QtServices::SaveSetting(const std::string& section, const std::string& key, const std::string& value) {
    kit::SaveSetting(QString::fromLatin1(runtime::ApplicationTitle), qs(section), qs(key), qs(value));
}

}  // namespace kit
