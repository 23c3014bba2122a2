// Message box, input box and save dialog shown with Qt.
#include "mainwindow/kit/QtServices.h"

#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace kit {
namespace {

// Shows modal Qt dialogs for prompts given as UTF-8 std::string and turns the answers back into
// plain C++ values. Prompts, titles and typed text cross the Qt boundary as UTF-8, while file
// paths go through QFile's file-name encoding instead. A dismissed dialog comes back as an
// ordinary value, not as an error.
QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QMessageBox::Icon qtIcon(runtime::MsgIcon icon) {
    switch (icon) {
    case runtime::MsgIcon::None: return QMessageBox::NoIcon;
    case runtime::MsgIcon::Information: return QMessageBox::Information;
    case runtime::MsgIcon::Warning: return QMessageBox::Warning;
    case runtime::MsgIcon::Question: return QMessageBox::Question;
    }
    // Reached only by a value outside the four enumerators, which gives a box without a picture.
    return QMessageBox::NoIcon;
}

}  // namespace

runtime::MsgResult QtServices::MsgBox(const std::string& prompt, runtime::MsgButtons buttons, runtime::MsgIcon icon,
                                      const std::optional<std::string>& title) {
    const bool yesNo = buttons == runtime::MsgButtons::YesNo;
    QMessageBox box(qtIcon(icon), qs(title.value_or(runtime::ApplicationTitle)), qs(prompt),
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, m_parent);
    // Server replies and error texts are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    const int answer = box.exec();
    // With a single button, closing the box by any means counts as Ok.
    if (!yesNo) return runtime::MsgResult::Ok;
    // Anything but an explicit Yes is No, so dismissing the question never counts as consent.
    return answer == QMessageBox::Yes ? runtime::MsgResult::Yes : runtime::MsgResult::No;
}

std::string QtServices::InputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText) {
    bool ok = false;
    // An empty title falls back to the application title here, whereas MsgBox replaces only an
    // absent one.
    const QString text = QInputDialog::getText(m_parent, qs(title.empty() ? std::string(runtime::ApplicationTitle) : title),
                                               qs(prompt), QLineEdit::Normal, qs(defaultText), &ok);
    // Cancel yields the same empty string as confirming an empty field, so callers cannot tell
    // them apart.
    if (!ok) return {};
    return text.toStdString();
}

std::optional<std::string> QtServices::ShowSave(const std::string& fileName, bool confirmOverwrite) {
    QFileDialog::Options options;
    // Qt asks before overwriting by default, so the option is needed only to turn that off.
    if (!confirmOverwrite) options |= QFileDialog::DontConfirmOverwrite;
    const QString chosen = QFileDialog::getSaveFileName(m_parent, QString(), QFile::decodeName(fileName.c_str()),
                                                        QString(), nullptr, options);
    if (chosen.isEmpty()) return std::nullopt;
    // Encoded the way QFile encodes names, mirroring decodeName above, so the bytes suit the local
    // file system.
    const QByteArray local = QFile::encodeName(chosen);
    return std::string(local.constData(), static_cast<std::size_t>(local.size()));
}

}  // namespace kit
