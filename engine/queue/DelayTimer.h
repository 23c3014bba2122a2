// Retry delays of the transfer queue: each scheduled id comes back through the queue's
// hand-over once its delay has passed, so the owner's thread never sleeps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/NotificationQueue.h"

namespace engine::queue {

class DelayTimer {
public:
    // status: the notification code pushed for a due id (the id travels as its context).
    DelayTimer(std::shared_ptr<NotificationQueue> notes, wininet::DWORD status);
    ~DelayTimer();   // drops what is still scheduled
    DelayTimer(const DelayTimer&) = delete;
    DelayTimer& operator=(const DelayTimer&) = delete;

    void schedule(std::chrono::milliseconds delay, std::uint64_t id);

private:
    void run();
    void push(std::uint64_t id);

    std::shared_ptr<NotificationQueue> m_notes;
    wininet::DWORD m_status;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::multimap<std::chrono::steady_clock::time_point, std::uint64_t> m_due;
    bool m_stopping = false;
    std::thread m_thread;   // started with the first delay
};

}  // namespace engine::queue
