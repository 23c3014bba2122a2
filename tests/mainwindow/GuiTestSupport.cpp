// The window tests' services (with real boxes when asked), recording commands, the Connect
// dialog confirmed and settings helpers.
#include "tests/mainwindow/GuiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "dialogs/frmConnect.h"
#include "ui/TreeControl.h"

namespace guitest {

// Stands in for the user and the engine in window tests: boxes are answered from a script or
// opened for real, commands are only noted in order, and dialogs and tree rows are worked with
// mouse clicks. With real boxes, answerNextBox has to be called before the action that opens one,
// because MsgBox blocks in exec() until the box closes.
runtime::MsgResult ScriptedServices::MsgBox(const std::string& prompt, runtime::MsgButtons buttons,
                                            runtime::MsgIcon icon, const std::optional<std::string>& title) {
    if (!realBoxes) return testsupport::ScriptedServices::MsgBox(prompt, buttons, icon, title);
    boxes.push_back(Box{prompt, buttons, icon, title});
    const bool yesNo = buttons == runtime::MsgButtons::YesNo;
    QMessageBox box(QMessageBox::Information, QString::fromStdString(title.value_or(runtime::ApplicationTitle)),
                    QString::fromStdString(prompt), yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    QApplication::activeWindow());
    const int answer = box.exec();
    if (!yesNo) return runtime::MsgResult::Ok;
    return answer == QMessageBox::Yes ? runtime::MsgResult::Yes : runtime::MsgResult::No;
}

void RecordingCommands::ShowDirectory(runtime::Node* node) {
    calls.push_back("ShowDirectory " + (node ? node->Key() : std::string("-")));
    shown.push_back(node);
    // Without followShown the node is recorded, but nodCurrent() keeps its old value.
    if (followShown) current = node;
}

void RecordingCommands::ItemClick(runtime::ListItem* item) {
    calls.push_back("ItemClick " + (item ? item->Text() : std::string("-")));
    clicked.push_back(item);
}

namespace {
QSettings store() {
    // This format and scope are the pair that the tests' main() redirects to a temporary folder;
    // another pair would miss that redirection.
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
    // A key that was never stored gives nullopt, which keeps it apart from a stored empty text.
    if (!value.isValid()) return std::nullopt;
    return value.toString();
}

void answerNextBox(std::function<void(QMessageBox&)> answer) {
    // The zero timer fires once an event loop runs, here the one inside the box's exec(). The
    // lambda copies answer because this function has returned by then.
    QTimer::singleShot(0, [answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        answer(*box);
    });
}

void confirmConnect(QDialog& dialog, const std::string& address, const std::optional<std::string>& user,
                    const std::string& password) {
    auto* connect = qobject_cast<dialogs::frmConnect*>(&dialog);
    ASSERT_NE(connect, nullptr);
    connect->show();
    connect->txtURL().setText(QString::fromStdString(address));
    if (user) {
        // A click toggles the check box instead of setting a state, so the result depends on how
        // the dialog opened.
        QTest::mouseClick(&connect->chkAnonym(), Qt::LeftButton);
        connect->txtUserName().setText(QString::fromStdString(*user));
        connect->txtPassword().setText(QString::fromStdString(password));
    }
    QTest::mouseClick(&connect->cmdOK(), Qt::LeftButton);
}

void clickTreeNode(mainwindow::frmMain& form, const std::string& key) {
    runtime::Node* node = form.tvTreeView().Item(key);
    ASSERT_NE(node, nullptr) << key;
    kit::TreeControl& tree = form.treeControl();
    QTreeWidgetItem* item = tree.itemFor(node);
    tree.scrollToItem(item);
    // The rectangle is in viewport coordinates and changes with scrolling, so it is read after
    // scrollToItem().
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(item).center());
}

}  // namespace guitest
