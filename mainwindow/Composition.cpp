/*
 * Wires the window and the session engine to each other on construction, and creates or drops the
 * transfer queue on request.
 */
#include "mainwindow/Composition.h"

#include "engine/Engine.h"
#include "mainwindow/QueueCommands.h"
#include "mainwindow/frmMain.h"

namespace mainwindow {

Composition::Composition(engine::Engine& engine, frmMain& form)
    : m_engine(engine), m_form(form), m_commands(engine, &form) {
    form.setCommands(&m_commands);
    engine.setMainForm(&form);   // gMainForm
}

Composition::~Composition() = default;

QueueCommands& Composition::addQueue(std::string queueFile) {
    // The new queue is fully built before an earlier one is destroyed.
    m_queue = std::make_unique<QueueCommands>(m_engine, m_form, std::move(queueFile));
    return *m_queue;
}

void Composition::dropQueue() { m_queue.reset(); }

}  // namespace mainwindow
