// Engine commands and the queued wake-up that drains the engine's notifications.
#include "mainwindow/EngineCommands.h"

#include <QMetaObject>

namespace mainwindow {

EngineCommands::EngineCommands(engine::Engine& engine, QObject* receiver)
    : m_engine(engine), m_wake(std::make_shared<WakeTarget>()) {
    m_wake->receiver = receiver;
    engine::Engine* e = &engine;
    // Runs on the worker thread: only a queued call crosses to the GUI thread. The lock
    // keeps the receiver from going away while the call is posted.
    m_engine.setWakeUp([wake = m_wake, e] {
        std::lock_guard lock(wake->mutex);
        if (wake->receiver)
            QMetaObject::invokeMethod(wake->receiver, [e] { e->drainNotifications(); }, Qt::QueuedConnection);
    });
}

EngineCommands::~EngineCommands() {
    m_engine.setWakeUp({});
    std::lock_guard lock(m_wake->mutex);
    m_wake->receiver = nullptr;
}

}  // namespace mainwindow
