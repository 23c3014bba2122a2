// Engine commands and the queued wake-up that drains the engine's notifications.
#include "mainwindow/EngineCommands.h"

#include <QMetaObject>

#include <algorithm>

#include "model/ListingText.h"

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

std::string EngineCommands::ServerKey() const {
    const engine::BrowsingView browsing = m_engine.browsing();
    if (browsing.server().empty()) return {};
    return browsing.user().value_or("anonymous") + "@" + browsing.server();
}

bool EngineCommands::Listed(const runtime::Node& node) const { return m_engine.browsing().listed(node.Key()); }

std::vector<model::sync::SyncEntry> EngineCommands::ShownEntries() const {
    std::vector<model::sync::SyncEntry> out;
    const runtime::Node* node = m_engine.currentNode();
    if (!node) return out;
    for (const runtime::Node* child : node->Children()) {
        model::sync::SyncEntry folder;
        folder.name = child->Text();
        folder.folder = true;
        out.push_back(std::move(folder));
    }
    const std::string path = model::TrimName(node->FullPath());
    for (const auto& record : m_engine.browsing().listedIn(path)) {
        model::sync::SyncEntry file;
        file.name = record->sFile;
        file.size = static_cast<std::uint64_t>(std::max<std::int64_t>(record->sSize, 0));
        if (record->listedFileTime) {
            file.mtime = model::unixSecondsOf(record->listedFileTime);
            file.precision = model::sync::precisionOfListedTime(*file.mtime);
        }
        out.push_back(std::move(file));
    }
    // The precision is the listing's own; the time is made UTC for the comparison.
    model::sync::shiftTimes(out, m_engine.ListTimeOffsetOf(m_engine.browsing().server()));
    return out;
}

}  // namespace mainwindow
