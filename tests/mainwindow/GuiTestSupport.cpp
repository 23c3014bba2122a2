// Scripted services, recording commands and settings helpers for the window tests.
#include "tests/mainwindow/GuiTestSupport.h"

#include <QApplication>
#include <QSettings>
#include <QTimer>

namespace guitest {

runtime::MsgResult ScriptedServices::MsgBox(const std::string& prompt, runtime::MsgButtons buttons,
                                            runtime::MsgIcon icon, const std::optional<std::string>& title) {
    boxes.push_back(Box{prompt, buttons, icon, title});
    if (realBoxes) {
        const bool yesNo = buttons == runtime::MsgButtons::YesNo;
        QMessageBox box(QMessageBox::Information, QString::fromStdString(title.value_or(runtime::ApplicationTitle)),
                        QString::fromStdString(prompt), yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                        QApplication::activeWindow());
        const int answer = box.exec();
        if (!yesNo) return runtime::MsgResult::Ok;
        return answer == QMessageBox::Yes ? runtime::MsgResult::Yes : runtime::MsgResult::No;
    }
    if (!msgAnswers.empty()) {
        const auto answer = msgAnswers.front();
        msgAnswers.pop_front();
        return answer;
    }
    return buttons == runtime::MsgButtons::YesNo ? runtime::MsgResult::Yes : runtime::MsgResult::Ok;
}

std::string ScriptedServices::InputBox(const std::string&, const std::string&, const std::string& defaultText) {
    if (inputAnswers.empty()) return defaultText;
    std::string answer = inputAnswers.front();
    inputAnswers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedServices::ShowSave(const std::string& fileName, bool confirmOverwrite) {
    saveCalls.emplace_back(fileName, confirmOverwrite);
    if (saveAnswers.empty()) return std::nullopt;
    auto answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

runtime::CertificateChoice ScriptedServices::AskCertificate(const runtime::CertificatePrompt& prompt) {
    certificatePrompts.push_back(prompt);
    if (certificateAnswers.empty()) return runtime::CertificateChoice::Refuse;
    const auto answer = certificateAnswers.front();
    certificateAnswers.pop_front();
    return answer;
}

void RecordingCommands::ShowDirectory(runtime::Node* node) {
    calls.push_back("ShowDirectory " + (node ? node->Key() : std::string("-")));
    shown.push_back(node);
    if (followShown) current = node;
}

void RecordingCommands::ItemClick(runtime::ListItem* item) {
    calls.push_back("ItemClick " + (item ? item->Text() : std::string("-")));
    clicked.push_back(item);
}

namespace {
QSettings store() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tarnwick_Client"),
                     QStringLiteral("Tarnwick_Client"));
}
}  // namespace

void clearSettings() {
    QSettings s = store();
    s.clear();
    s.sync();
}

void storeSetting(const QString& key, const QString& value) {
    QSettings s = store();
    s.setValue(QStringLiteral("Settings/") + key, value);
    s.sync();
}

std::optional<QString> storedSetting(const QString& key) {
    const QVariant value = store().value(QStringLiteral("Settings/") + key);
    if (!value.isValid()) return std::nullopt;
    return value.toString();
}

void answerNextBox(std::function<void(QMessageBox&)> answer) {
    QTimer::singleShot(0, [answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        answer(*box);
    });
}

}  // namespace guitest
