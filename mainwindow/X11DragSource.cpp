// The drag source window's property, through the X connection of the application.
#include "mainwindow/X11DragSource.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace mainwindow {

namespace {

// The longest address taken back: a path of PATH_MAX bytes, each percent-encoded.
constexpr std::uint32_t LongestAddress = 3 * 4096 + 256;

// Leaves a file name on the window that owns the drag's selection and reads back what the drop
// target wrote there, over the application's own X connection. The atoms are looked up once, when
// the object is made. offer has to run first, because it finds the window that destination and
// clear work on; without one they do nothing. xcb allocates the replies, and they are freed here.
std::uint32_t atomNamed(xcb_connection_t* connection, std::string_view name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const std::uint32_t atom = reply->atom;
    std::free(reply);
    return atom;
}

}  // namespace

// An object that exists has a connection and all three atoms, so the other methods do not check
// them; it has no window yet.
std::shared_ptr<X11DragSource> X11DragSource::forThisApplication() {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = app ? app->connection() : nullptr;
    if (!connection) return nullptr;
    const std::uint32_t property = atomNamed(connection, DirectSave::Format);
    const std::uint32_t textType = atomNamed(connection, "text/plain");
    const std::uint32_t selection = atomNamed(connection, "XdndSelection");
    if (!property || !textType || !selection) return nullptr;
    return std::shared_ptr<X11DragSource>(new X11DragSource(connection, property, textType, selection));
}

void X11DragSource::offer(const std::string& name) {
    // The window named as the source in the drag's messages owns the drag's selection.
    const auto cookie = xcb_get_selection_owner(m_connection, m_selection);
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(m_connection, cookie, nullptr);
    m_window = reply ? reply->owner : 0;
    std::free(reply);
    if (!m_window) return;
    // Format 8 counts in bytes, so the length is the name's size, without a final NUL.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_property, m_textType, 8,
                        static_cast<std::uint32_t>(name.size()), name.data());
    // xcb buffers requests; without the flush the target could look before the name is there.
    xcb_flush(m_connection);
}

std::optional<std::string> X11DragSource::destination() {
    if (!m_window) return std::nullopt;
    // The length is in units of four bytes: (12544 + 3) / 4 = 3136.
    const auto cookie = xcb_get_property(m_connection, 0, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                         (LongestAddress + 3) / 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection, cookie, nullptr);
    std::optional<std::string> out;
    // Bytes left over mean a value above the limit; it is dropped, not returned cut short.
    if (reply && reply->type != XCB_ATOM_NONE && reply->format == 8 && reply->bytes_after == 0) {
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
        std::size_t length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
        while (length && bytes[length - 1] == '\0') --length;   // some targets count a final NUL
        out.emplace(bytes, length);
    }
    std::free(reply);
    return out;
}

void X11DragSource::clear() {
    if (!m_window) return;
    xcb_delete_property(m_connection, m_window, m_property);
    xcb_flush(m_connection);
}

}  // namespace mainwindow
