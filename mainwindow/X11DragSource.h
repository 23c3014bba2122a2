// The drag source window of a drag on X11, for the direct-save handshake: the window that
// owns the drag's selection carries the proposed file name in its "XdndDirectSave0"
// property, and the drop target writes the address it wants the file at into it.
#pragma once

#include <cstdint>
#include <memory>

#include "mainwindow/DirectSave.h"

struct xcb_connection_t;

namespace mainwindow {

class X11DragSource : public DirectSave::Window {
public:
    // nullptr where the window system is not X11 (Wayland, offscreen).
    static std::shared_ptr<X11DragSource> forThisApplication();

    void offer(const std::string& name) override;
    std::optional<std::string> destination() override;
    void clear() override;

private:
    X11DragSource(xcb_connection_t* connection, std::uint32_t property, std::uint32_t textType,
                  std::uint32_t selection)
        : m_connection(connection), m_property(property), m_textType(textType), m_selection(selection) {}

    xcb_connection_t* m_connection;
    std::uint32_t m_property;
    std::uint32_t m_textType;
    std::uint32_t m_selection;
    std::uint32_t m_window = 0;   // the drag's selection owner, once offered
};

}  // namespace mainwindow
