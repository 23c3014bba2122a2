// How the window shows a connection's security, and the real certificate question with
// its three answers and the settings store behind "trust always".
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "mainwindow/frmMain.h"
#include "ui/ListControl.h"
#include "ui/QtServices.h"
#include "ui/SecurityBadge.h"
#include "ui/TitleLabel.h"
#include "tests/mainwindow/GuiTestSupport.h"

using engine::ConnectionSecurity;
using mainwindow::frmMain;

using guitest::answerNextBox;

namespace {

// Drives the security badge, the certificate and host key question and the settings store through
// real widgets, and compares what they show and return. The badge and title tests use a frmMain
// built over scripted services and recording commands, so no server takes part. The question tests
// use the real QtServices, whose call returns once its box is answered; the handler for
// answerNextBox is therefore registered before that call. The handlers copy the box's text out so
// that it can be checked after the answer has come back.
TEST(Security, TheBadgeSaysWhetherTheConnectionIsEncryptedAndHowItsCertificateWasTrusted) {
    guitest::clearSettings();
    guitest::ScriptedServices services;
    guitest::RecordingCommands commands;
    frmMain form(&commands, &services);
    form.Form_Load();
    form.show();
    // isVisible() is false for a child of a window that is not shown, so without this wait the
    // visibility checks below would say nothing about the badge itself.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    kit::SecurityBadge& badge = form.securityBadge();
    EXPECT_FALSE(badge.isVisible());

    // A default ConnectionSecurity means a connection without encryption, which the badge states
    // openly. Having no connection is a separate state, passed as nullopt at the end, and hides
    // the badge.
    form.setConnectionSecurity(ConnectionSecurity{});
    EXPECT_TRUE(badge.isVisible());
    EXPECT_FALSE(badge.encrypted());
    EXPECT_EQ(badge.text(), "Not encrypted");
    // QRect::right() is x + width - 1, so a badge flush with the edge of a bar 800 pixels wide
    // ends at 799.
    EXPECT_EQ(badge.geometry().right(), form.picTitles().width() - 1);

    form.setConnectionSecurity(ConnectionSecurity{true, "TLSv1.3", ConnectionSecurity::Trust::Verified, "AB:CD"});
    EXPECT_TRUE(badge.encrypted());
    EXPECT_EQ(badge.text(), "TLSv1.3, verified");
    EXPECT_TRUE(badge.toolTip().contains("SHA-256: AB:CD"));
    form.setConnectionSecurity(ConnectionSecurity{true, "TLSv1.2", ConnectionSecurity::Trust::UserTrusted, "AB:CD"});
    EXPECT_EQ(badge.text(), "TLSv1.2, trusted by you");
    EXPECT_EQ(badge.geometry().right(), form.picTitles().width() - 1) << "placed again for the longer text";

    // A path in the list's title that runs under the badge keeps its tail readable beside it.
    kit::TitleLabel& title = form.lblTitle(1);
    form.setTitleCaption(1, "ftp://files.example.org:2121/pub/very/long/directory/names/all/the/way/down/docs");
    // contentsRect() is in the label's own coordinates; adding x() brings it to those of
    // badge.x(). With x 200, a contents right of 599 and a clearance of 150, the text must end at
    // 649, left of the badge.
    const int textRight = title.x() + title.contentsRect().right() - title.rightClearance();
    EXPECT_LT(textRight, badge.x());
    EXPECT_TRUE(title.shownText().endsWith("/down/docs")) << title.shownText().toStdString();
    EXPECT_LE(title.fontMetrics().horizontalAdvance(title.shownText()), title.contentsRect().width() - title.rightClearance());

    // The clearance has to go back to 0 together with the badge, or the title would keep cutting
    // its text short for a badge that is hidden.
    form.setConnectionSecurity(std::nullopt);
    EXPECT_FALSE(badge.isVisible());
    EXPECT_EQ(title.rightClearance(), 0);
}

// Matches the whole caption including its ampersand, so "&Refuse" is found and "Refuse" is not.
// The result is nullptr when no caption matches.
QPushButton* buttonNamed(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons())
        if (button->text() == text) return qobject_cast<QPushButton*>(button);
    return nullptr;
}

TEST(Security, TheCertificateQuestionShowsTheCertificateAndGivesTheChosenAnswer) {
    runtime::CertificatePrompt prompt;
    prompt.host = "::1";
    prompt.port = 2121;
    prompt.subject = "CN=<b>localhost</b>";   // the server's text, never markup
    prompt.issuer = "CN=localhost";
    prompt.validFrom = "2024-01-01";
    prompt.validTo = "2034-01-01";
    prompt.sha256 = "AB:CD:EF";
    prompt.reason = "self-signed certificate";
    struct Case {
        const char* button;   // nullptr: Esc
        runtime::CertificateChoice choice;
    };
    // Esc is expected to give the same answer as "&Refuse": closing the question without choosing
    // must not count as trust.
    for (const Case& c : {Case{"Trust &Always", runtime::CertificateChoice::TrustAlways},
                          Case{"Trust &Once", runtime::CertificateChoice::TrustOnce},
                          Case{"&Refuse", runtime::CertificateChoice::Refuse},
                          Case{nullptr, runtime::CertificateChoice::Refuse}}) {
        SCOPED_TRACE(c.button ? c.button : "Esc");
        QString shown;
        answerNextBox([&](QMessageBox& box) {
            shown = box.text();
            EXPECT_EQ(box.textFormat(), Qt::PlainText);
            EXPECT_EQ(box.textFormat(), Qt::PlainText);
            EXPECT_TRUE(box.informativeText().isEmpty());
            // With Refuse as the default button, pressing Enter without reading the question does
            // not accept the certificate.
            EXPECT_EQ(box.defaultButton(), buttonNamed(box, "&Refuse"));
            if (c.button)
                buttonNamed(box, c.button)->click();
            else
                QTest::keyClick(&box, Qt::Key_Escape);
        });
        kit::QtServices services;
        EXPECT_EQ(services.AskCertificate(prompt), c.choice);
        // An IPv6 host needs brackets before the port is added: "::1" and 2121 would otherwise run
        // together as "::1:2121".
        EXPECT_TRUE(shown.contains("[::1]:2121"));
        EXPECT_TRUE(shown.contains("self-signed certificate"));
        EXPECT_TRUE(shown.contains("Subject: CN=<b>localhost</b>"));
        EXPECT_TRUE(shown.contains("SHA-256: AB:CD:EF"));
    }
}

TEST(Security, TheHostKeyQuestionShowsTheKeyTypeAndOpenSshFingerprint) {
    runtime::CertificatePrompt prompt;
    prompt.host = "127.0.0.1";
    prompt.port = 2222;
    prompt.subject = "ED25519 host key";
    prompt.hostKeyType = "ED25519";
    prompt.sha256 = "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";
    prompt.reason = "no known_hosts file lists it.";
    QString shown;
    answerNextBox([&](QMessageBox& box) {
        shown = box.text();
        EXPECT_EQ(box.defaultButton(), buttonNamed(box, "&Refuse"));
        // A host key can be trusted for good as well. This checks that the button is offered; the
        // answer given is the one for a single time.
        ASSERT_NE(buttonNamed(box, "Trust &Always"), nullptr);
        buttonNamed(box, "Trust &Once")->click();
    });
    kit::QtServices services;
    EXPECT_EQ(services.AskCertificate(prompt), runtime::CertificateChoice::TrustOnce);
    EXPECT_TRUE(shown.contains("host key of 127.0.0.1:2222")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Key type: ED25519"));
    // The fingerprint brings its own "SHA256:" prefix and appears exactly as given, whereas a
    // certificate's digest is put behind a "SHA-256: " label.
    EXPECT_TRUE(shown.contains("Fingerprint: SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"));
    EXPECT_FALSE(shown.contains("Issuer:"));   // no certificate fields for a key
}

TEST(Security, RepliesAndNamesFromTheServerAreShownAsPlainText) {
    const std::string markup = "550 <b>gone</b><img src='x'>";
    answerNextBox([&](QMessageBox& box) {
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        EXPECT_EQ(box.text().toStdString(), markup);
        box.button(QMessageBox::Ok)->click();
    });
    kit::QtServices services;
    services.MsgBox(markup, runtime::MsgButtons::Ok, runtime::MsgIcon::Warning, std::string("Tarnwick Client Error"));

    guitest::ScriptedServices scripted;
    guitest::RecordingCommands commands;
    frmMain form(&commands, &scripted);
    form.setTitleCaption(1, markup);
    EXPECT_EQ(form.lblTitle(1).textFormat(), Qt::PlainText);
    form.lvListView().Add("<b>x</b>.txt", 3, 3);
    form.lvListView().Refresh();
    const auto& model = form.listControl().model();
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "<b>x</b>.txt");
    // Qt tooltips interpret text that looks like rich text, so the name has to be escaped there.
    // The display role keeps the raw name, since escaping it would put the entities themselves in
    // the list.
    EXPECT_TRUE(model.data(model.index(0, 0), Qt::ToolTipRole).toString().contains("&lt;b&gt;x&lt;/b&gt;.txt"));
}

TEST(Security, TrustedFingerprintsLiveInTheirOwnSectionOfTheSettingsStore) {
    // The comparison below covers the whole section, so an entry left from an earlier run would
    // make it fail.
    guitest::clearSettings();
    kit::QtServices services;
    services.SaveSetting("TrustedCertificates", "127.0.0.1", "AB:CD");
    services.SaveSetting("TrustedCertificates", "localhost", "EF:01");
    const auto entries = services.GetAllSettings("TrustedCertificates");
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"127.0.0.1", "AB:CD"}, {"localhost", "EF:01"}}));
    // The store was emptied at the start, so an entry found here could only have leaked out of the
    // other section.
    EXPECT_TRUE(services.GetAllSettings("Settings").empty());
}

}  // namespace
