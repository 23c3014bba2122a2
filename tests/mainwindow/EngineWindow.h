// The main window over the real engine and boundary, loaded and shown on the offscreen
// platform, whose Connect dialog is filled with one address and confirmed as a person
// would. For tests against the fake server.
#pragma once

#include <memory>
#include <string>

#include "engine/Engine.h"
#include "mainwindow/Composition.h"
#include "mainwindow/frmMain.h"
#include "tests/mainwindow/GuiTestSupport.h"

namespace guitest {

struct EngineWindow {
    ScriptedServices services;
    engine::Engine engine{engine::defaultInternetApi()};
    std::unique_ptr<mainwindow::frmMain> form;
    std::unique_ptr<mainwindow::Composition> parts;

    // On an empty settings store; address as the server box takes it (host:port).
    explicit EngineWindow(const std::string& address);
    ~EngineWindow();
    EngineWindow(const EngineWindow&) = delete;
    EngineWindow& operator=(const EngineWindow&) = delete;

    // Clicks the toolbar button with the key.
    void clickButton(const char* key);
    // Clicks the list's item at the index (from 1) in the report view, as a person would.
    void clickItem(int index);
};

}  // namespace guitest
