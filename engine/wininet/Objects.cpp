// The handle table and the worker behind the boundary's handles.
#include "engine/wininet/Objects.h"

namespace wininet::detail {

Runtime& Runtime::instance()
{
    static Runtime runtime;
    return runtime;
}

Runtime::Runtime() : m_worker(std::make_unique<ftpclient::Worker>()) {}

Runtime::~Runtime()
{
    // The goodbyes under way may finish first, bounded. Then the worker stops, so no
    // coroutine runs while the objects are destroyed; it is destroyed last, because a
    // handler still running during the join reaches it through instance().
    {
        std::unique_lock lock(m_exitMutex);
        m_exitDone.wait_for(lock, std::chrono::seconds(2), [this] { return m_exitHolds == 0; });
    }
    m_worker->shutdown();
    m_objects.clear();
    m_worker.reset();
}

std::shared_ptr<void> Runtime::holdExit()
{
    {
        std::lock_guard lock(m_exitMutex);
        ++m_exitHolds;
    }
    return std::shared_ptr<void>(nullptr, [this](void*) {
        std::lock_guard lock(m_exitMutex);
        if (--m_exitHolds == 0)
            m_exitDone.notify_all();
    });
}

DWORD Runtime::add(const std::shared_ptr<Object>& object)
{
    std::lock_guard lock(m_mutex);
    for (int tries = 0; tries < 1 << 20; ++tries) {
        const DWORD h = m_next++;
        if (h == 0 || m_objects.count(h))
            continue;
        object->handle = h;
        m_objects.emplace(h, object);
        return h;
    }
    return 0;
}

std::shared_ptr<Object> Runtime::find(DWORD handle)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_objects.find(handle);
    return it == m_objects.end() ? nullptr : it->second;
}

std::shared_ptr<Object> Runtime::remove(DWORD handle)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_objects.find(handle);
    if (it == m_objects.end())
        return nullptr;
    auto out = std::move(it->second);
    m_objects.erase(it);
    return out;
}

}  // namespace wininet::detail
