// The About dialog and its System Info button: the configured tool first, then the
// desktop tools on PATH, the message when none can be started.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "dialogs/frmAbout.h"
#include "tests/mainwindow/GuiTestSupport.h"

using dialogs::frmAbout;

namespace {

// Drives a real frmAbout with scripted message boxes and a starter that notes program names
// instead of running them. SetUp clears the settings and points the tool search at an empty
// temporary directory, so each test decides through script and storeSetting what there is to find.
// The outcome is read from started and services.boxes. Two tests build a second dialog without the
// noting starter, to go through the dialog's own.
struct About : ::testing::Test {
    guitest::ScriptedServices services;
    std::unique_ptr<frmAbout> dialog;
    QTemporaryDir bin;
    QStringList started;
    bool startResult = true;

    void SetUp() override {
        guitest::clearSettings();
        ASSERT_TRUE(bin.isValid());
        dialog = std::make_unique<frmAbout>(services);
        dialog->setSearchPaths({bin.path()});
        // startResult is read when the starter is called, so a test can still change it after
        // SetUp.
        dialog->setStarter([this](const QString& program) {
            started << program;
            return startResult;
        });
    }
    // Returns the full path, the form in which the search is expected to report a tool. EXPECT
    // rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    QString script(const QString& name, bool executable, const QByteArray& body = "#!/bin/sh\nexit 0\n") {
        QFile file(QDir(bin.path()).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        file.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable) permissions |= QFile::ExeOwner;
        file.setPermissions(permissions);
        return file.fileName();
    }
    bool unavailableShown() const {
        // The size is tested first, so boxes[0] is not read when nothing was shown.
        return services.boxes.size() == 1 &&
               services.boxes[0].prompt == "System Information Is Unavailable At This Time" &&
               services.boxes[0].icon == runtime::MsgIcon::None && !services.boxes[0].title;
    }
};

TEST_F(About, ShowsItsFixedTexts) {
    EXPECT_EQ(dialog->windowTitle(), "About Tarnwick_Client");
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("FTP Client Sample Application"));
    EXPECT_TRUE(texts.contains("Version 1.0"));
    EXPECT_EQ(dialog->cmdSysInfo().text(), "&System Info...");
    EXPECT_TRUE(dialog->cmdOK().isDefault());
}

TEST_F(About, AConfiguredToolIsTheOnlyOneTried) {
    // A decoy: it could be found and run, so its absence from started shows that a failed
    // configured tool has no fallback.
    script("hardinfo", true);
    guitest::storeSetting("SystemInfoTool", "/opt/tools/sysinfo");
    startResult = false;
    QTest::mouseClick(&dialog->cmdSysInfo(), Qt::LeftButton);
    EXPECT_EQ(started, QStringList{"/opt/tools/sysinfo"});
    EXPECT_TRUE(unavailableShown());
}

TEST_F(About, WithoutASettingTheFirstDesktopToolOnPathStarts) {
    script("gnome-system-monitor", true);
    // Written second and later in the alphabet, yet expected to win: the preference is the
    // dialog's own.
    const QString hardinfo = script("hardinfo", true);
    script("kinfocenter", false);   // not executable: not a tool
    dialog->StartSysInfo();
    EXPECT_EQ(started, QStringList{hardinfo});
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(About, NoToolFoundShowsTheMessage) {
    // Nothing was put into bin, so the search comes back empty and the starter is not called.
    dialog->StartSysInfo();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(unavailableShown());
}

TEST_F(About, AConfiguredFileThatCannotRunShowsTheMessage) {
    // The real starter, on a file that is no program.
    dialog = std::make_unique<frmAbout>(services);
    guitest::storeSetting("SystemInfoTool", script("notes.txt", false, "no program"));
    dialog->StartSysInfo();
    EXPECT_TRUE(unavailableShown());
}

TEST_F(About, TheRealStarterRunsAConfiguredProgramDetached) {
    dialog = std::make_unique<frmAbout>(services);
    // "true" ends at once with success. No starter takes notes here, so the missing message is the
    // evidence that it ran.
    const QString program = QStandardPaths::findExecutable("true");
    ASSERT_FALSE(program.isEmpty());
    guitest::storeSetting("SystemInfoTool", program);
    dialog->StartSysInfo();
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(About, OkEnterAndEscClose) {
    // The same dialog is shown again for the second key.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        QTest::keyClick(dialog.get(), key);
        EXPECT_FALSE(dialog->isVisible()) << key;
    }
}

}  // namespace
