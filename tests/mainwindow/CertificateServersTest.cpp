// The window, the engine and the real boundary against real servers that offer TLS on a
// self-signed certificate: the address without a scheme upgrades to TLS and the person is
// asked; refusing ends idle, trusting once lists and goes on for the run, trusting always
// is kept in the settings store so the next run connects without a question, and a kept
// fingerprint that no longer matches is refused with a warning; the title strip says how
// the connection is secured.
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "dialogs/frmConnect.h"
#include "engine/Engine.h"
#include "mainwindow/frmMain.h"
#include "ui/QtServices.h"
#include "ui/SecurityBadge.h"
#include "tests/mainwindow/GuiTestSupport.h"
#include "tests/servers/TestServers.h"

namespace {

// The real services and settings store, with the boxes and the certificate question
// answered from a script.
class ScriptedTrust : public kit::QtServices {
public:
    std::vector<std::string> boxes;
    std::deque<runtime::CertificateChoice> answers;   // default: Refuse
    std::vector<runtime::CertificatePrompt> prompts;

    runtime::MsgResult MsgBox(const std::string& prompt, runtime::MsgButtons, runtime::MsgIcon,
                              const std::optional<std::string>&) override {
        boxes.push_back(prompt);
        return runtime::MsgResult::Ok;
    }
    runtime::CertificateChoice AskCertificate(const runtime::CertificatePrompt& prompt) override {
        prompts.push_back(prompt);
        if (answers.empty()) return runtime::CertificateChoice::Refuse;
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// One run of the program: window, engine and session.
struct ClientRun {
    ScriptedTrust services;
    mainwindow::frmMain form{nullptr, &services};
    engine::Engine engine{engine::defaultInternetApi()};

    explicit ClientRun(const std::string& address) {
        form.setModalRunner([address](QDialog& dialog) {
            auto& connect = static_cast<dialogs::frmConnect&>(dialog);
            connect.txtURL().setText(QString::fromStdString(address));
            connect.cmdOK_Click();
        });
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        engine.setMainForm(&form);
        engine.InitInternet();
    }
    ~ClientRun() {
        engine.Shutdown();
        // Hidden before it goes: the window's controls must not repaint from a list that
        // is already gone.
        form.hide();
    }

    // Handles notifications as the GUI thread does until the operation has ended, within a bound.
    ::testing::AssertionResult runToIdle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!engine.isIdle() && std::chrono::steady_clock::now() < deadline)
            engine.waitAndDispatch(std::chrono::milliseconds(200));
        if (engine.isIdle()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "still " << engine::stateName(engine.globals().nState);
    }
    ::testing::AssertionResult connect() {
        engine.Connect();
        return runToIdle();
    }
    bool listed(const std::string& name) {
        for (std::int32_t i = 1; i <= form.lvListView().Count(); ++i)
            if (form.lvListView().Item(i).Text() == name) return true;
        return false;
    }
    kit::SecurityBadge& badge() { return form.securityBadge(); }
};

const QRegularExpression kTrustedByYou(QStringLiteral("^TLSv1\\.[23], trusted by you$"));

class CertificateOnServer : public ::testing::TestWithParam<const char*> {
protected:
    const testservers::Server& server = testservers::byName(GetParam());
    // No scheme: TLS when the server offers it.
    const std::string address = server.host + ":" + std::to_string(server.port);

    void SetUp() override { guitest::clearSettings(); }
    void TearDown() override { guitest::clearSettings(); }
};

}  // namespace

TEST_P(CertificateOnServer, RefusedUntilTrustedKeptForTheNextRunAndRefusedOnceChanged) {
    ASSERT_TRUE(server.tls);
    std::string fingerprint;
    {
        ClientRun run(address);
        ASSERT_TRUE(run.connect());   // refused
        ASSERT_EQ(run.services.prompts.size(), 1u);
        const runtime::CertificatePrompt& prompt = run.services.prompts[0];
        EXPECT_EQ(prompt.host, server.host);
        EXPECT_EQ(prompt.port, server.port);
        EXPECT_EQ(prompt.sha256.size(), 95u);   // 32 bytes as "AB:" pairs
        EXPECT_FALSE(prompt.subject.empty());
        EXPECT_FALSE(prompt.validTo.empty());
        EXPECT_FALSE(prompt.reason.empty());
        fingerprint = prompt.sha256;
        ASSERT_EQ(run.services.boxes.size(), 1u);
        EXPECT_EQ(run.services.boxes[0], "The server's certificate is not trusted.\r\n");
        EXPECT_EQ(run.form.tvTreeView().Count(), 0);
        EXPECT_TRUE(run.badge().isHidden());

        run.services.answers.push_back(runtime::CertificateChoice::TrustOnce);
        ASSERT_TRUE(run.connect());
        EXPECT_EQ(run.services.prompts.size(), 2u);
        ASSERT_NE(run.form.tvTreeView().Item("root"), nullptr);
        EXPECT_TRUE(run.listed("readme.txt"));
        EXPECT_TRUE(run.badge().isVisible());
        EXPECT_TRUE(run.badge().encrypted());
        EXPECT_TRUE(kTrustedByYou.match(run.badge().text()).hasMatch()) << run.badge().text().toStdString();
        EXPECT_TRUE(run.badge().toolTip().contains(QString::fromStdString(fingerprint)));

        // The run's next operation makes a connection of its own and does not ask again.
        run.engine.ShowDirectory(run.form.tvTreeView().Item("pub/"));
        ASSERT_TRUE(run.runToIdle());
        EXPECT_TRUE(run.listed("blob.bin"));
        EXPECT_EQ(run.services.prompts.size(), 2u);
        EXPECT_EQ(run.services.boxes.size(), 1u);
        EXPECT_TRUE(run.services.GetAllSettings(engine::TrustedCertificatesSection).empty());
    }
    {
        ClientRun run(address);   // trusting once is forgotten
        run.services.answers.push_back(runtime::CertificateChoice::TrustAlways);
        ASSERT_TRUE(run.connect());
        EXPECT_EQ(run.services.prompts.size(), 1u);
        EXPECT_TRUE(run.listed("readme.txt"));
        using Entries = std::vector<std::pair<std::string, std::string>>;
        EXPECT_EQ(run.services.GetAllSettings(engine::TrustedCertificatesSection),
                  (Entries{{address, fingerprint}}));
    }
    {
        ClientRun run(address);
        ASSERT_TRUE(run.connect());
        EXPECT_TRUE(run.services.prompts.empty());
        EXPECT_TRUE(run.services.boxes.empty());
        EXPECT_TRUE(run.listed("readme.txt"));
        EXPECT_TRUE(kTrustedByYou.match(run.badge().text()).hasMatch()) << run.badge().text().toStdString();
    }
    {
        // The certificate trusted always is not the one the server shows any more.
        const std::string stale(fingerprint.size(), '0');
        kit::QtServices().SaveSetting(engine::TrustedCertificatesSection, address, stale);
        ClientRun run(address);
        ASSERT_TRUE(run.connect());
        EXPECT_TRUE(run.services.prompts.empty());
        ASSERT_EQ(run.services.boxes.size(), 2u);
        EXPECT_NE(run.services.boxes[0].find("has changed"), std::string::npos);
        EXPECT_NE(run.services.boxes[0].find(stale), std::string::npos);
        EXPECT_NE(run.services.boxes[0].find(fingerprint), std::string::npos);
        EXPECT_EQ(run.services.boxes[1], "The server's certificate is not trusted.\r\n");
        EXPECT_EQ(run.form.tvTreeView().Count(), 0);
        EXPECT_TRUE(run.badge().isHidden());
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, CertificateOnServer, ::testing::Values("vsftpd", "pyftpdlib"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });
