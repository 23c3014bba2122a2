// Test support: records the notifications of a session as the engine would see them,
// and waits for them with a bound (a hang fails the test instead of blocking it).
#pragma once

#include "engine/wininet/Boundary.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wininettest {

using namespace wininet;

// One notification, copied out of the callback's arguments so that it can be read after the
// callback has returned. count and result stay zero unless both the status and the length of the
// info match.
struct Note {
    DWORD handle = 0;
    DWORD_PTR context = 0;
    DWORD status = 0;
    DWORD count = 0;                 // 31, 41
    INTERNET_ASYNC_RESULT result{};  // 60, 100
    std::string response;            // 100 with an error: the last response, taken on the worker
};

class Recorder {
public:
    explicit Recorder(HINTERNET session) : m_state(std::make_shared<State>())
    {
        // The callback holds its own share of the state instead of this, so a notification that
        // arrives after the Recorder is gone still has a valid mutex and vector to use.
        auto state = m_state;
        InternetSetStatusCallback(session, [state](HINTERNET h, DWORD_PTR ctx, DWORD status, const void* info,
                                                   DWORD length) {
            Note n;
            n.handle = static_cast<DWORD>(h);
            n.context = ctx;
            n.status = status;
            if ((status == INTERNET_STATUS_REQUEST_SENT || status == INTERNET_STATUS_RESPONSE_RECEIVED) &&
                length == sizeof(DWORD))
                std::memcpy(&n.count, info, sizeof(DWORD));
            if ((status == INTERNET_STATUS_HANDLE_CREATED || status == INTERNET_STATUS_REQUEST_COMPLETE) &&
                length == sizeof(INTERNET_ASYNC_RESULT))
                std::memcpy(&n.result, info, sizeof n.result);
            // The last response is kept per thread, so it has to be fetched here; a test thread
            // asking later would get its own.
            if (status == INTERNET_STATUS_REQUEST_COMPLETE && n.result.dwError) {
                DWORD code = 0, len = 0;
                // The call without a buffer only yields the length, e.g. 19 for "550 No such
                // file.\r\n"; the second call fills the string.
                InternetGetLastResponseInfoA(&code, nullptr, &len);
                n.response.assign(len, '\0');
                if (len)
                    InternetGetLastResponseInfoA(&code, n.response.data(), &len);
            }
            std::lock_guard lock(state->mutex);
            state->notes.push_back(std::move(n));
            state->cv.notify_all();
        });
    }

    std::vector<Note> notes() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->notes;
    }
    std::vector<DWORD> statuses() const
    {
        std::vector<DWORD> out;
        // Iterates over a copy, so the lock is not held here and the callback can go on recording.
        for (const auto& n : notes())
            out.push_back(n.status);
        return out;
    }
    void clear()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->notes.clear();
    }
    std::size_t count(DWORD status) const
    {
        std::lock_guard lock(m_state->mutex);
        return countLocked(status);
    }
    // Waits until n notifications of this status have arrived since the last clear().
    bool waitFor(DWORD status, std::size_t n = 1, std::chrono::milliseconds bound = std::chrono::seconds(20)) const
    {
        std::unique_lock lock(m_state->mutex);
        // The predicate is tested before the first wait, so notifications already recorded count
        // at once. It runs with the mutex held and must not call count(), which would lock it
        // again. False means the bound passed.
        return m_state->cv.wait_for(lock, bound, [&] { return countLocked(status) >= n; });
    }
    // The last request-complete notification (after waitFor).
    Note lastCompletion() const
    {
        std::lock_guard lock(m_state->mutex);
        // Searches from the newest: after a connect and a download, the download's completion is
        // returned.
        for (auto it = m_state->notes.rbegin(); it != m_state->notes.rend(); ++it) {
            if (it->status == INTERNET_STATUS_REQUEST_COMPLETE)
                return *it;
        }
        // Without a completion the empty Note has dwError 0, which looks like success, so check
        // waitFor's result first.
        return {};
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable cv;
        std::vector<Note> notes;
    };
    // The caller must hold the mutex.
    std::size_t countLocked(DWORD status) const
    {
        std::size_t k = 0;
        for (const auto& n : m_state->notes)
            k += n.status == status;
        return k;
    }
    std::shared_ptr<State> m_state;
};

}  // namespace wininettest
