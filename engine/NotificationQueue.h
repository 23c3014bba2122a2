// The hand-over of status notifications from the boundary's worker thread to the GUI
// thread: a locked deque of values plus one wake-up function. The worker pushes; the GUI
// thread drains, in order, one notification at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/wininet/Boundary.h"

namespace engine {

// A server certificate that the boundary asks about while its connect waits. Answered
// once, on the GUI thread; one dropped unanswered (the engine went away first) refuses,
// so no connect waits for an answer that cannot come.
class CertificateQuestion {
public:
    CertificateQuestion(wininet::CertificateInfo info, std::function<void(wininet::CertificateDecision)> answer)
        : m_info(std::move(info)), m_answer(std::move(answer)) {}
    ~CertificateQuestion() { answer(wininet::CertificateDecision::Refuse); }
    CertificateQuestion(const CertificateQuestion&) = delete;
    CertificateQuestion& operator=(const CertificateQuestion&) = delete;

    const wininet::CertificateInfo& info() const noexcept { return m_info; }
    // The first answer counts; later ones are ignored.
    void answer(wininet::CertificateDecision decision) noexcept {
        auto answer = std::move(m_answer);
        m_answer = nullptr;
        if (!answer) return;
        try {
            answer(decision);
        } catch (...) {
        }
    }

private:
    wininet::CertificateInfo m_info;
    std::function<void(wininet::CertificateDecision)> m_answer;
};

// What ssh asks during an SFTP login (a password, a passphrase, a keyboard-interactive
// prompt), waiting for the person like a certificate question. Dropped unanswered, it
// refuses.
class SshPromptQuestion {
public:
    SshPromptQuestion(wininet::SshPromptInfo info, std::function<void(std::optional<std::string>)> answer)
        : m_info(std::move(info)), m_answer(std::move(answer)) {}
    ~SshPromptQuestion() { answer(std::nullopt); }
    SshPromptQuestion(const SshPromptQuestion&) = delete;
    SshPromptQuestion& operator=(const SshPromptQuestion&) = delete;

    const wininet::SshPromptInfo& info() const noexcept { return m_info; }
    // The first answer counts; later ones are ignored.
    void answer(std::optional<std::string> text) noexcept {
        auto answer = std::move(m_answer);
        m_answer = nullptr;
        if (!answer) return;
        try {
            answer(std::move(text));
        } catch (...) {
        }
    }

private:
    wininet::SshPromptInfo m_info;
    std::function<void(std::optional<std::string>)> m_answer;
};

// One notification as a value: what the callback was given, plus the server's last reply
// when it is a failed request's completion (taken on the delivering thread), or a
// certificate question or an SSH prompt, which take their turn among the notifications.
struct Notification {
    wininet::HINTERNET handle = wininet::HINTERNET::Null;
    wininet::DWORD_PTR context = 0;
    wininet::DWORD status = 0;
    enum class Data { None, Count, Result, Certificate, SshPrompt } data = Data::None;
    wininet::DWORD count = 0;                  // Data::Count (codes 31, 41)
    wininet::INTERNET_ASYNC_RESULT result{};   // Data::Result (codes 60, 100)
    std::optional<std::string> reply;          // code 100 with dwError set
    std::shared_ptr<CertificateQuestion> certificate;   // Data::Certificate
    std::shared_ptr<SshPromptQuestion> sshPrompt;       // Data::SshPrompt
};

class NotificationQueue {
public:
    using Handler = std::function<void(const Notification&)>;

    // Called (from the pushing thread) when the queue gets work while no wake-up is
    // pending. The Qt side sets it to post a queued call that runs drain() on the GUI thread.
    void setWakeUp(std::function<void()> wakeUp);

    // Any thread.
    void push(Notification notification);

    // GUI thread: handles every queued notification in order; returns how many. A call
    // from inside a handler (a modal box's event loop) returns 0 at once, so notifications
    // never nest and never overtake one another.
    std::size_t drain(const Handler& handler);

    // Tests: waits up to timeout for work, then drains. Returns how many were handled.
    std::size_t waitAndDispatch(std::chrono::milliseconds timeout, const Handler& handler);

    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Notification> m_items;
    std::function<void()> m_wakeUp;
    bool m_wakePending = false;
    bool m_draining = false;   // GUI thread only
};

}  // namespace engine
