// The program's parts put together in one place: the window's commands carried out by
// the session engine, the engine showing its work in the window (its gMainForm), and,
// once the window has loaded, the transfer queue with its pane. The program, the
// window's end-to-end tests, the GUI bench and the screenshot tool all wire them here.
#pragma once

#include <memory>
#include <string>

#include "mainwindow/EngineCommands.h"

namespace engine {
class Engine;
}

namespace mainwindow {

class frmMain;
class QueueCommands;

class Composition {
public:
    // Wires form and engine to each other; both outlive the composition.
    Composition(engine::Engine& engine, frmMain& form);
    ~Composition();
    Composition(const Composition&) = delete;
    Composition& operator=(const Composition&) = delete;

    EngineCommands& commands() { return m_commands; }

    // After Form_Load: the transfer queue and its pane, the queue kept in queueFile (""
    // for the default file). The caller starts it (QueueCommands::start) once its own
    // choices are set and the window shows.
    QueueCommands& addQueue(std::string queueFile = {});
    // The queue and its pane go (ending what they move) while the window stays.
    void dropQueue();

private:
    engine::Engine& m_engine;
    frmMain& m_form;
    EngineCommands m_commands;
    std::unique_ptr<QueueCommands> m_queue;
};

}  // namespace mainwindow
