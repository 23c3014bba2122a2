// Server certificates that did not verify: the question's way from the boundary's worker
// to the person and back, the three decisions, the store of fingerprints trusted always,
// a changed certificate, and the connection security the window is told about.
#include <gtest/gtest.h>

#include "tests/engine/EngineFakes.h"

using namespace enginetest;
using S = engine::OperationState;
using wininet::CertificateDecision;

namespace {

const std::string kFingerprint = "AB:CD:EF:01";

wininet::CertificateInfo selfSigned() {
    wininet::CertificateInfo info;
    info.host = "srv";
    info.port = 21;
    info.subject = "CN=localhost";
    info.issuer = "CN=localhost";
    info.validFrom = "2025-01-01 00:00:00 UTC";
    info.validTo = "2035-01-01 00:00:00 UTC";
    info.sha256 = kFingerprint;
    info.reason = "self-signed certificate";
    return info;
}

class Certificates : public ::testing::Test {
protected:
    EngineHarness h;
    FakeServices& services() { return h.form.fakeServices; }
    // Connect to "srv": the connect waits in the boundary.
    void startConnect() {
        h.form.connectAnswers.push_back(confirmed("srv"));
        h.engine.Connect();
        ASSERT_EQ(h.state(), S::stListConnect);
    }
};

}  // namespace

TEST_F(Certificates, TrustOnceShowsTheCertificateAndGoesOnTrustingItForThisRun) {
    startConnect();
    services().certificateAnswers.push_back(runtime::CertificateChoice::TrustOnce);
    const auto answer = h.askCertificate(selfSigned());
    EXPECT_EQ(answer->decision, CertificateDecision::TrustOnce);
    EXPECT_EQ(answer->answers, 1);
    ASSERT_EQ(services().certificatePrompts.size(), 1u);
    const runtime::CertificatePrompt& prompt = services().certificatePrompts[0];
    EXPECT_EQ(prompt.host, "srv");
    EXPECT_EQ(prompt.port, 21);
    EXPECT_EQ(prompt.subject, "CN=localhost");
    EXPECT_EQ(prompt.issuer, "CN=localhost");
    EXPECT_EQ(prompt.validFrom, "2025-01-01 00:00:00 UTC");
    EXPECT_EQ(prompt.validTo, "2035-01-01 00:00:00 UTC");
    EXPECT_EQ(prompt.sha256, kFingerprint);
    EXPECT_EQ(prompt.reason, "self-signed certificate");
    // Trusted by the session for the later operations' connections, but never stored.
    EXPECT_EQ(h.api.callsStartingWith("Trust"), std::vector<std::string>{"Trust srv 21 " + kFingerprint});
    EXPECT_TRUE(services().settings.empty());
    EXPECT_TRUE(services().boxes.empty());

    h.api.security = wininet::CONNECTION_SECURITY{1, "TLSv1.3", wininet::CertificateTrust::UserTrusted, kFingerprint};
    h.api.listings.push_back({fileEntry("readme.txt")});
    h.connectCompletes();
    EXPECT_EQ(h.state(), S::stIdle);
    EXPECT_EQ(h.form.listTexts(), std::vector<std::string>{"readme.txt"});
    // Cleared when the new server was chosen, then what the connection reports.
    ASSERT_EQ(h.form.securityShown.size(), 2u);
    EXPECT_FALSE(h.form.securityShown[0].has_value());
    ASSERT_TRUE(h.form.securityShown[1].has_value());
    const engine::ConnectionSecurity& shown = *h.form.securityShown[1];
    EXPECT_TRUE(shown.encrypted);
    EXPECT_EQ(shown.tlsVersion, "TLSv1.3");
    EXPECT_EQ(shown.trust, engine::ConnectionSecurity::Trust::UserTrusted);
    EXPECT_EQ(shown.sha256, kFingerprint);
}

TEST_F(Certificates, RefuseEndsTheConnectIdleWithTheErrorBox) {
    h.api.messages[wininet::ERROR_INTERNET_INVALID_CA] = "The server's certificate is not trusted.\r\n";
    startConnect();
    const auto answer = h.askCertificate(selfSigned());   // the person refuses
    EXPECT_EQ(answer->decision, CertificateDecision::Refuse);
    EXPECT_EQ(services().certificatePrompts.size(), 1u);
    EXPECT_TRUE(h.api.callsStartingWith("Trust").empty());
    EXPECT_TRUE(services().settings.empty());

    // The boundary fails the connect.
    h.handleCreated();
    h.complete(0, wininet::ERROR_INTERNET_INVALID_CA);
    EXPECT_EQ(h.state(), S::stIdle);
    ASSERT_NE(h.lastBox(), nullptr);
    EXPECT_EQ(h.lastBox()->prompt, "The server's certificate is not trusted.\r\n");
    EXPECT_EQ(h.lastBox()->title, "Tarnwick Client Error");
    EXPECT_TRUE(h.api.openConnections.empty());
    EXPECT_TRUE(h.api.callsStartingWith("FindFirst").empty());
}

TEST_F(Certificates, TrustAlwaysStoresOnlyTheFingerprintAndAFreshEngineStartsWithIt) {
    startConnect();
    services().certificateAnswers.push_back(runtime::CertificateChoice::TrustAlways);
    EXPECT_EQ(h.askCertificate(selfSigned())->decision, CertificateDecision::TrustAlways);
    using Store = std::map<std::string, std::map<std::string, std::string>>;
    EXPECT_EQ(services().settings, (Store{{"TrustedCertificates", {{"srv:21", kFingerprint}}}}));

    // The next run of the program.
    FakeInternet api;
    FakeMainForm form;
    form.fakeServices.settings = services().settings;
    form.fakeServices.settings["TrustedCertificates"]["[broken]"] = "";   // an entry without a value is skipped
    engine::Engine fresh(api);
    fresh.setMainForm(&form);
    fresh.InitInternet();
    EXPECT_EQ(api.callsStartingWith("Trust"), std::vector<std::string>{"Trust srv 21 " + kFingerprint});
}

// Each stored key names a server; a key of a host alone, as kept before ports counted,
// still counts for its ports 21 and 990. A key that reads as no server is passed over.
TEST_F(Certificates, StoredKeysNameHostAndPortAndAHostAloneCountsForItsTwoDefaultPorts) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"srv", {"Trust srv 21 F", "Trust srv 990 F"}},
        {"srv:2121", {"Trust srv 2121 F"}},
        {"[::1]:990", {"Trust ::1 990 F"}},
        {"[::1]", {"Trust ::1 21 F", "Trust ::1 990 F"}},
        {"::1", {"Trust ::1 21 F", "Trust ::1 990 F"}},
        {"srv:0", {}},
        {"srv:65536", {}},
        {"srv:21x", {}},
        {"[::1", {}},
        {"[::1]x", {}},
        {":21", {}},
    };
    for (const auto& [key, calls] : cases) {
        FakeInternet api;
        FakeMainForm form;
        form.fakeServices.settings["TrustedCertificates"][key] = "F";
        engine::Engine fresh(api);
        fresh.setMainForm(&form);
        fresh.InitInternet();
        EXPECT_EQ(api.callsStartingWith("Trust"), calls) << key;
    }
}

// Trusting a second server on the same host always keeps the first one's entry apart.
TEST_F(Certificates, TrustAlwaysKeysTheEntryByHostAndPort) {
    startConnect();
    services().certificateAnswers.push_back(runtime::CertificateChoice::TrustAlways);
    wininet::CertificateInfo info = selfSigned();
    info.host = "::1";
    info.port = 2990;
    h.askCertificate(info);
    EXPECT_EQ(services().settings["TrustedCertificates"]["[::1]:2990"], kFingerprint);
}

TEST_F(Certificates, AChangedCertificateIsRefusedWithAWarningWithoutAsking) {
    services().settings["TrustedCertificates"]["srv:21"] = "11:22:33:44";
    startConnect();
    wininet::CertificateInfo info = selfSigned();
    info.changed = true;
    info.trustedBefore = {"11:22:33:44"};
    const auto answer = h.askCertificate(info);
    EXPECT_EQ(answer->decision, CertificateDecision::Refuse);
    EXPECT_TRUE(services().certificatePrompts.empty());
    ASSERT_EQ(services().boxes.size(), 1u);
    const Box& box = services().boxes[0];
    EXPECT_EQ(box.icon, runtime::MsgIcon::Warning);
    EXPECT_NE(box.prompt.find("remove srv:21 from"), std::string::npos);
    EXPECT_NE(box.prompt.find("11:22:33:44"), std::string::npos);
    EXPECT_NE(box.prompt.find(kFingerprint), std::string::npos);
    EXPECT_EQ(services().settings["TrustedCertificates"]["srv:21"], "11:22:33:44");
    EXPECT_TRUE(h.api.callsStartingWith("Trust").empty());
}

TEST_F(Certificates, AQuestionWaitsForTheBusyBoxAndOneNobodyCanAnswerRefuses) {
    startConnect();
    // The person clicks Connect again; the question comes while the busy box is open.
    std::shared_ptr<CertificateAnswer> answer;
    services().duringBox = [&] {
        services().duringBox = nullptr;
        answer = h.askCertificate(selfSigned());
        EXPECT_TRUE(services().certificatePrompts.empty());
        EXPECT_EQ(answer->answers, 0);
    };
    services().certificateAnswers.push_back(runtime::CertificateChoice::TrustOnce);
    h.engine.Connect();
    ASSERT_EQ(services().boxes.size(), 1u);
    EXPECT_EQ(services().boxes[0].prompt, "Connection is busy. Please wait.");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(services().certificatePrompts.size(), 1u);
    EXPECT_EQ(answer->decision, CertificateDecision::TrustOnce);

    // No operation waits for it: refused without asking.
    h.engine.setState(S::stIdle);
    EXPECT_EQ(h.askCertificate(selfSigned())->decision, CertificateDecision::Refuse);
    EXPECT_EQ(services().certificatePrompts.size(), 1u);

    // Still queued when the engine goes away: refused, so the connect does not wait forever.
    auto dropped = std::make_shared<CertificateAnswer>();
    {
        FakeInternet api;
        FakeMainForm form;
        engine::Engine gone(api);
        gone.setMainForm(&form);
        gone.InitInternet();
        api.certificateHandler(selfSigned(), [dropped](CertificateDecision d) {
            dropped->decision = d;
            ++dropped->answers;
        });
        EXPECT_EQ(dropped->answers, 0);
    }
    EXPECT_EQ(dropped->decision, CertificateDecision::Refuse);
    EXPECT_EQ(dropped->answers, 1);
}

TEST_F(Certificates, EachConnectionMadeReportsItsSecurity) {
    using Trust = engine::ConnectionSecurity::Trust;
    struct Case {
        std::optional<wininet::CONNECTION_SECURITY> reported;   // none: it cannot be read
        std::optional<engine::ConnectionSecurity> shown;
    } cases[] = {
        {wininet::CONNECTION_SECURITY{0, "", wininet::CertificateTrust::None, ""},
         engine::ConnectionSecurity{false, "", Trust::None, ""}},
        {wininet::CONNECTION_SECURITY{1, "TLSv1.2", wininet::CertificateTrust::Verified, kFingerprint},
         engine::ConnectionSecurity{true, "TLSv1.2", Trust::Verified, kFingerprint}},
        {std::nullopt, std::nullopt},
    };
    h.arrangeTree("pub/");
    for (const Case& c : cases) {
        h.api.security = c.reported;
        h.form.securityShown.clear();
        services().saveAnswers.push_back(std::string("local.txt"));
        h.engine.FTPDownloadFile();
        ASSERT_EQ(h.state(), S::stGetConnect);
        EXPECT_TRUE(h.form.securityShown.empty());   // nothing before the connection is made
        h.connectCompletes();
        ASSERT_EQ(h.form.securityShown.size(), 1u);
        EXPECT_EQ(h.form.securityShown[0].has_value(), c.shown.has_value());
        if (c.shown && h.form.securityShown[0]) {
            EXPECT_EQ(h.form.securityShown[0]->encrypted, c.shown->encrypted);
            EXPECT_EQ(h.form.securityShown[0]->tlsVersion, c.shown->tlsVersion);
            EXPECT_EQ(h.form.securityShown[0]->trust, c.shown->trust);
            EXPECT_EQ(h.form.securityShown[0]->sha256, c.shown->sha256);
        }
        h.complete();   // the download ends
        ASSERT_EQ(h.state(), S::stIdle);
    }
}
