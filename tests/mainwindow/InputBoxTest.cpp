// The input box as people see it: the prefilled text shows whole, and the answer or a
// cancel comes back; the SSH login prompt hides what is typed.
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "ui/QtServices.h"

namespace {

// Checks the real input dialogs by queuing an answer first and then making the call that blocks.
// The zero timer fires inside the dialog's own event loop, finds the active modal dialog and its
// line edit, and hands both to the test's callback. That callback has to close the dialog, by
// Return or reject(), or the blocked call never returns.
void answerNextInputBox(std::function<void(QInputDialog&, QLineEdit&)> answer) {
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* edit = dialog->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        answer(*dialog, *edit);
    });
}

TEST(InputBox, ShowsTheWholePrefilledTextAndGivesTheAnswer) {
    kit::QtServices services;
    for (const char* text : {"srv/NewDirectory", "ftp://files.example.org:2121/pub/very/long/directory/names/NewDirectory"}) {
        SCOPED_TRACE(text);
        // Capturing by reference works because InputBox below returns only after this callback has
        // run, within the same pass of the loop.
        answerNextInputBox([&](QInputDialog& dialog, QLineEdit& edit) {
            EXPECT_EQ(dialog.windowTitle(), "Create New Directory");
            EXPECT_EQ(dialog.labelText(), "Enter new directory name.");
            EXPECT_EQ(edit.text(), text);
            // The text area inside the frame takes the whole text.
            const int room = edit.contentsRect().width() - edit.textMargins().left() - edit.textMargins().right();
            // Compares the drawn width of the text with the space left inside frame and margins,
            // so the long address fails if the dialog keeps a fixed narrow field.
            EXPECT_GE(room, edit.fontMetrics().horizontalAdvance(edit.text())) << edit.width();
            edit.setText("typed");
            QTest::keyClick(&edit, Qt::Key_Return);
        });
        EXPECT_EQ(services.InputBox("Enter new directory name.", "Create New Directory", text), "typed");
    }
    answerNextInputBox([](QInputDialog& dialog, QLineEdit&) { dialog.reject(); });
    // A cancel gives an empty string here, so callers cannot tell it from an empty answer.
    EXPECT_EQ(services.InputBox("Enter new file name.", "Rename Fle", "readme.txt"), "");
}

TEST(InputBox, TheSshPromptIsTypedHiddenAndShowsTheServersWordsAsPlainText) {
    kit::QtServices services;
    runtime::SecretPrompt prompt;
    // An IPv6 host has colons of its own, so the label brackets it before adding the port: "::1"
    // and 2222 become "[::1]:2222".
    prompt.host = "::1";
    prompt.port = 2222;
    prompt.prompt = "(bob@::1) <b>One-time code</b>: ";   // a server's words, never markup
    answerNextInputBox([&](QInputDialog& dialog, QLineEdit& edit) {
        EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog.labelText(), "[::1]:2222 asks:\n\n(bob@::1) <b>One-time code</b>: ");
        // With Qt's automatic text format a label could render the <b> tags as bold instead of
        // showing them.
        for (QLabel* label : dialog.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
        edit.setText("123 456");
        QTest::keyClick(&edit, Qt::Key_Return);
    });
    EXPECT_EQ(services.AskSecret(prompt), std::optional<std::string>("123 456"));
    answerNextInputBox([](QInputDialog& dialog, QLineEdit&) { dialog.reject(); });
    // Unlike InputBox, a cancelled secret prompt gives nullopt, distinct from any typed text.
    EXPECT_EQ(services.AskSecret(prompt), std::nullopt);
}

}  // namespace
