// The worker-to-GUI hand-over of notifications.
#include "engine/NotificationQueue.h"

namespace engine {

void NotificationQueue::setWakeUp(std::function<void()> wakeUp) {
    std::lock_guard lock(m_mutex);
    m_wakeUp = std::move(wakeUp);
}

void NotificationQueue::push(Notification notification) {
    std::function<void()> wake;
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(notification));
        // One wake-up per batch: the drain it causes takes everything queued until then.
        if (!m_wakePending && m_wakeUp) {
            m_wakePending = true;
            wake = m_wakeUp;
        }
    }
    m_ready.notify_all();
    if (wake) wake();
}

std::size_t NotificationQueue::drain(const Handler& handler) {
    {
        std::lock_guard lock(m_mutex);
        if (m_draining) return 0;
        m_draining = true;
    }
    std::size_t handled = 0;
    for (;;) {
        Notification next;
        {
            std::lock_guard lock(m_mutex);
            if (m_items.empty()) {
                m_wakePending = false;
                m_draining = false;
                return handled;
            }
            next = std::move(m_items.front());
            m_items.pop_front();
        }
        try {
            handler(next);
        } catch (...) {
            // The handler is the engine's callback, which handles its own failures; a
            // stray one must not stop the queue.
        }
        ++handled;
    }
}

std::size_t NotificationQueue::waitAndDispatch(std::chrono::milliseconds timeout, const Handler& handler) {
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, timeout, [this] { return !m_items.empty(); });
    }
    return drain(handler);
}

std::size_t NotificationQueue::size() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

}  // namespace engine
