// A thread that waits out retry delays and hands each due id over as a notification.
#include "engine/queue/DelayTimer.h"

namespace engine::queue {

// Keeps due times sorted in m_due under m_mutex and lets one thread sleep until the earliest.
// schedule wakes it through m_changed when an entry is added, and each due id goes to the shared
// notification queue with the fixed status.
DelayTimer::DelayTimer(std::shared_ptr<NotificationQueue> notes, wininet::DWORD status)
    : m_notes(std::move(notes)), m_status(status) {}

DelayTimer::~DelayTimer() {
    {
        // Set under the mutex so the thread cannot miss the stop between testing m_stopping and
        // starting to wait.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void DelayTimer::push(std::uint64_t id) {
    Notification n;
    n.status = m_status;
    n.context = static_cast<wininet::DWORD_PTR>(id);
    m_notes->push(std::move(n));
}

void DelayTimer::schedule(std::chrono::milliseconds delay, std::uint64_t id) {
    if (delay.count() <= 0) {
        push(id);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_due.emplace(std::chrono::steady_clock::now() + delay, id);
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    }
    m_changed.notify_all();
}

void DelayTimer::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_due.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const auto next = m_due.begin()->first;
        if (m_changed.wait_until(lock, next) == std::cv_status::timeout || std::chrono::steady_clock::now() >= next) {
            while (!m_due.empty() && m_due.begin()->first <= std::chrono::steady_clock::now()) {
                const std::uint64_t id = m_due.begin()->second;
                m_due.erase(m_due.begin());
                // The lock is dropped while pushing so schedule is not held up; the id is copied
                // and its entry erased first, and the loop then looks at m_due afresh.
                lock.unlock();
                push(id);
                lock.lock();
            }
        }
    }
}

}  // namespace engine::queue
