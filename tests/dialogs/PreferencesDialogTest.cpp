// The Preferences dialog: it opens with what the settings file holds (the engine's own
// keys included), writes the documented keys on OK and only those that changed, and
// Cancel writes nothing.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "dialogs/PreferencesDialog.h"
#include "tests/mainwindow/GuiTestSupport.h"

namespace {

using dialogs::PreferencesDialog;

// Opens the real Preferences dialog on a cleared settings file and compares its controls with the
// stored keys in both directions. Tests put values in with guitest::storeSetting before they
// construct the dialog, and read them back after a click on OK or Cancel. storedKeys lists
// everything in the Settings group, which shows keys that should not have been written.
struct Preferences : ::testing::Test {
    void SetUp() override { guitest::clearSettings(); }
    static QStringList storedKeys() {
        QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tarnwick_Client"),
                    QStringLiteral("Tarnwick_Client"));
        s.beginGroup(QStringLiteral("Settings"));
        return s.childKeys();
    }
};

TEST_F(Preferences, OpensWithTheStoredValuesAndTheDefaultsOfWhatIsAbsent) {
    guitest::storeSetting(QStringLiteral("KeepLoginSeconds"), QStringLiteral("300"));
    // Both spellings of a switch are read: "true" here and "0" for ConfirmDelete below, though the
    // dialog itself writes 1 and 0.
    guitest::storeSetting(QStringLiteral("SendCommandsOneAtATime"), QStringLiteral("true"));
    guitest::storeSetting(QStringLiteral("DownloadFolder"), QStringLiteral("/tmp/in"));
    guitest::storeSetting(QStringLiteral("DownloadLimit"), QStringLiteral("1048576"));
    guitest::storeSetting(QStringLiteral("ConfirmDelete"), QStringLiteral("0"));
    PreferencesDialog d;
    EXPECT_EQ(d.windowTitle(), "Preferences");
    EXPECT_EQ(d.spnKeepLogin().value(), 300);
    EXPECT_TRUE(d.chkOneAtATime().isChecked());
    EXPECT_EQ(d.txtLocalFolder().text(), "/tmp/in");
    // The file holds bytes and the box KiB: 1048576 / 1024 = 1024.
    EXPECT_EQ(d.spnDownloadLimit().value(), 1024) << "KiB/s";
    // Nothing is stored for the upload, and the box says so in words instead of showing a number.
    EXPECT_EQ(d.spnUploadLimit().text(), "No limit");
    EXPECT_FALSE(d.chkConfirmDelete().isChecked());
    EXPECT_EQ(d.cboTransferMode().currentText(), "Passive");
    EXPECT_EQ(d.spnParallel().value(), 2);
    EXPECT_EQ(d.spnKeepAlive().value(), 240);
    // A value that is not a number shows the engine's default and is left as it is.
    guitest::storeSetting(QStringLiteral("KeepLoginSeconds"), QStringLiteral("soon"));
    // A second dialog, because the first was opened before the value changed.
    PreferencesDialog again;
    EXPECT_EQ(again.spnKeepLogin().value(), 60);
    // The 60 on display was not edited, so OK must not write it over the stored text.
    QTest::mouseClick(&again.cmdOK(), Qt::LeftButton);
    EXPECT_EQ(guitest::storedSetting(QStringLiteral("KeepLoginSeconds")), "soon");
}

TEST_F(Preferences, OKWritesTheDocumentedKeysThatChangedAndCancelNothing) {
    {
        PreferencesDialog d;
        // A real change, so that an empty file after Cancel proves something.
        d.spnKeepLogin().setValue(0);
        QTest::mouseClick(&d.cmdCancel(), Qt::LeftButton);
    }
    EXPECT_TRUE(storedKeys().isEmpty());
    PreferencesDialog d;
    EXPECT_EQ(d.spnKeepLogin().text(), "60 s");
    // Zero has a meaning of its own here and is shown in words.
    d.spnKeepLogin().setValue(0);
    EXPECT_EQ(d.spnKeepLogin().text(), "A new login every time");
    d.spnKeepAlive().setValue(0);
    EXPECT_EQ(d.spnKeepAlive().text(), "Never");
    d.chkOneAtATime().setChecked(true);
    d.cboTransferMode().setCurrentIndex(2);
    d.spnParallel().setValue(4);
    // Entered in KiB and stored in bytes: 100 * 1024 = 102400, and 50 * 1024 = 51200 for the
    // upload.
    d.spnDownloadLimit().setValue(100);
    d.spnUploadLimit().setValue(50);
    d.txtLocalFolder().setText(QStringLiteral("/srv/down"));
    d.chkConfirmDelete().setChecked(false);
    d.spnTimeout().setValue(90);
    QTest::mouseClick(&d.cmdOK(), Qt::LeftButton);
    const std::pair<const char*, const char*> expected[] = {
        {"KeepLoginSeconds", "0"},         {"KeepAliveSeconds", "0"},
        {"SendCommandsOneAtATime", "1"},
        {"DefaultTransferMode", "passive-then-active"},
        {"ParallelTransfers", "4"},        {"DownloadLimit", "102400"},
        {"UploadLimit", "51200"},          {"DownloadFolder", "/srv/down"},
        {"ConfirmDelete", "0"},            {"TimeoutSeconds", "90"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(guitest::storedSetting(QString::fromLatin1(key)), QString::fromLatin1(value)) << key;
    // Ten values were changed, so ten keys may exist; an eleventh would be a key written without a
    // change.
    EXPECT_EQ(storedKeys().size(), 10);
}

}  // namespace
