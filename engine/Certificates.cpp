// Server certificates that did not verify: the fingerprints trusted always, kept in the
// settings store and handed to each new session; the person's decision about a new one;
// the refusal of one that changed; and the security of each connection for the window.
#include <string>

#include "engine/Engine.h"
#include "engine/MainFormPort.h"

namespace engine {

using wininet::CertificateDecision;

namespace {

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) out += (out.empty() ? "" : ", ") + text;
    return out;
}

// The ports a key of a host alone stands for: plain or explicit TLS, and implicit TLS.
constexpr wininet::INTERNET_PORT kHostOnlyPorts[] = {21, 990};

std::string serverKey(const std::string& host, wininet::INTERNET_PORT port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// A stored key as (host, ports): "host:port", "[v6]:port", or a host alone (no port, or
// an IPv6 address without brackets). Empty when the key reads as nothing.
std::pair<std::string, std::vector<wininet::INTERNET_PORT>> parseServerKey(const std::string& key) {
    const std::vector<wininet::INTERNET_PORT> hostOnly(std::begin(kHostOnlyPorts), std::end(kHostOnlyPorts));
    std::string host = key;
    std::string port;
    if (!key.empty() && key.front() == '[') {
        const std::size_t close = key.find(']');
        if (close == std::string::npos) return {};
        host = key.substr(1, close - 1);
        if (close + 1 < key.size()) {
            if (key[close + 1] != ':') return {};
            port = key.substr(close + 2);
        }
    } else if (const std::size_t colon = key.find(':');
               colon != std::string::npos && key.find(':', colon + 1) == std::string::npos) {
        host = key.substr(0, colon);
        port = key.substr(colon + 1);
    }
    if (host.empty()) return {};
    if (port.empty()) return {host, hostOnly};
    unsigned long value = 0;
    for (const char c : port) {
        if (c < '0' || c > '9' || value > 65535) return {};
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value == 0 || value > 65535) return {};
    return {host, {static_cast<wininet::INTERNET_PORT>(value)}};
}

}  // namespace

void Engine::shareTrust(wininet::HINTERNET session) {
    m_sharedTrust.push_back(session);
    addStoredTrust(session);
    for (const TrustedOnce& t : m_trustedOnce)
        m_api.AddTrustedCertificate(session, t.host.c_str(), t.port, t.sha256.c_str());
}

void Engine::loadTrustedCertificates() { addStoredTrust(m_g.hInternet); }

void Engine::addStoredTrust(wininet::HINTERNET session) {
    try {
        for (const auto& [key, sha256] : form().services().GetAllSettings(TrustedCertificatesSection)) {
            if (sha256.empty()) continue;
            const auto [host, ports] = parseServerKey(key);
            for (const wininet::INTERNET_PORT port : ports)
                m_api.AddTrustedCertificate(session, host.c_str(), port, sha256.c_str());
        }
    } catch (...) {
        // Without the store nothing is pre-trusted: such certificates are asked about again.
    }
}

void Engine::takeCertificateQuestion(std::shared_ptr<CertificateQuestion> question) {
    askOrHold([this, question] {
        try {
            decideCertificate(*question);
        } catch (...) {
            question->answer(CertificateDecision::Refuse);
        }
    });
}

void Engine::decideCertificate(CertificateQuestion& question) {
    const wininet::CertificateInfo& info = question.info();
    // Only a running operation's connect waits for an answer.
    if (m_g.nState == OperationState::stIdle) {
        question.answer(CertificateDecision::Refuse);
        return;
    }
    runtime::Services& services = form().services();
    const std::string server = serverKey(info.host, info.port);
    if (info.changed) {
        // Never trusted silently, and not offered for trust either: a changed certificate
        // is what an attacker in the middle would present.
        services.MsgBox("The certificate of " + server + " has changed since you chose to trust it.\r\n\r\n" +
                            "Trusted: " + joined(info.trustedBefore) + "\r\nNow: " + info.sha256 +
                            "\r\n\r\nThe connection was refused. If the server's certificate was replaced on "
                            "purpose, remove " + server + " from the section \"" + TrustedCertificatesSection +
                            "\" of the settings and connect again.",
                        runtime::MsgButtons::Ok, runtime::MsgIcon::Warning, std::string("Tarnwick Client"));
        question.answer(CertificateDecision::Refuse);
        return;
    }
    switch (services.AskCertificate(info)) {
        case CertificateDecision::TrustAlways:
            // Only the fingerprint is kept: it is public, and all a later check needs. An
            // SSH host key is kept by the session in known_hosts, where ssh checks it, so a
            // key removed from there is asked about again.
            if (info.hostKeyType.empty()) services.SaveSetting(TrustedCertificatesSection, server, info.sha256);
            for (const wininet::HINTERNET other : m_sharedTrust)
                m_api.AddTrustedCertificate(other, info.host.c_str(), info.port, info.sha256.c_str());
            question.answer(CertificateDecision::TrustAlways);
            break;
        case CertificateDecision::TrustOnce:
            // For the rest of this run, not stored: every operation makes a connection of
            // its own, and asking again at each of them would only teach people to click.
            m_api.AddTrustedCertificate(m_g.hInternet, info.host.c_str(), info.port, info.sha256.c_str());
            m_trustedOnce.push_back({info.host, info.port, info.sha256});
            for (const wininet::HINTERNET other : m_sharedTrust)
                m_api.AddTrustedCertificate(other, info.host.c_str(), info.port, info.sha256.c_str());
            question.answer(CertificateDecision::TrustOnce);
            break;
        case CertificateDecision::Refuse: question.answer(CertificateDecision::Refuse); break;
    }
}

void Engine::reportConnectionSecurity() {
    try {
        std::optional<ConnectionSecurity> shown;
        wininet::CONNECTION_SECURITY security;
        if (m_g.hConnect != wininet::HINTERNET::Null && m_api.GetConnectionSecurity(m_g.hConnect, &security)) {
            ConnectionSecurity view;
            view.encrypted = security.encrypted != 0;
            view.tlsVersion = security.tlsVersion;
            view.sha256 = security.sha256;
            view.trust = security.trust;
            shown = view;
        }
        form().setConnectionSecurity(shown);
    } catch (...) {
        // The display is a courtesy; the operation goes on without it.
    }
}

}  // namespace engine
