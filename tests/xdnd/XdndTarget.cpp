// xdnd-target: plays the file manager's side of a drop on X11, for a manual check of files
// dragged out of the client's list. It maps a window that takes drops and waits for one.
//
//   xdnd-target X Y FOLDER     a file manager that takes direct saves: it reads the
//                              proposed name, writes back file://localhost/FOLDER/NAME, asks
//                              for the answer and prints "offered NAME" and "answer S|F"
//   xdnd-target X Y --text     a target that takes text alone: prints the dropped text
//
// It prints the offered types first and gives up after 120 s.
#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Works through the target's half of the XDND exchange over one connection, which main opens and
// the helpers share through this global, so main must connect before it calls them. The event loop
// keeps the types from the latest enter message, accepts position messages and, on the drop, does
// the whole transfer and exits. For a direct save it reads the name from the source's window,
// writes the destination back into the same property and then has convert ask for the answer.
xcb_connection_t* c = nullptr;

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

// Creates the atom if the server lacks it, so NONE means the request itself failed. Each call
// waits for a round trip.
xcb_atom_t atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string atomName(xcb_atom_t a) {
    Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr));
    if (!r) return "?";
    return std::string(xcb_get_atom_name_name(r.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())));
}

// Takes any type and leaves the property in place. The limit counts 4-byte units, so up to 262144
// bytes come back; a missing property and an empty one both give an empty string.
std::string readProperty(xcb_window_t w, xcb_atom_t property) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 65536), nullptr));
    if (!r || r->type == XCB_ATOM_NONE) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

void sendTo(xcb_window_t w, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3,
            std::uint32_t d4) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.window = w;
    e.format = 32;
    e.type = type;
    e.data.data32[0] = d0;
    e.data.data32[1] = d1;
    e.data.data32[2] = d2;
    e.data.data32[3] = d3;
    e.data.data32[4] = d4;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is how the message reaches the drag source.
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c);
}

// Asks the drag's selection for one target and returns what came back.
std::string convert(xcb_window_t self, xcb_atom_t target, std::uint32_t time) {
    const xcb_atom_t into = atom("TARNWICK_DROP");
    xcb_convert_selection(c, self, atom("XdndSelection"), target, into, time);
    xcb_flush(c);
    while (Reply<xcb_generic_event_t> e{xcb_wait_for_event(c)}) {
        // The top bit marks events made with SendEvent, as selection notifications are, so it is
        // masked off before the comparison. Events of other kinds that arrive during the wait are
        // dropped.
        if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) continue;
        auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e.get());
        if (n->property == XCB_ATOM_NONE) return "(refused)";
        return readProperty(self, into);
    }
    return "(connection lost)";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: xdnd-target X Y FOLDER|--text\n");
        return 2;
    }
    // The default action of SIGALRM ends the process, so the limit also covers the wait inside
    // convert.
    alarm(120);
    const bool textOnly = std::strcmp(argv[3], "--text") == 0;
    const std::string folder = argv[3];
    int screenNumber = 0;
    c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xdnd-target: no X display\n");
        return 2;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;

    const xcb_window_t self = xcb_generate_id(c);
    // The values must follow the order of the mask bits, lowest first: background pixel, then
    // event mask.
    const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, self, screen->root, static_cast<std::int16_t>(std::atoi(argv[1])),
                      static_cast<std::int16_t>(std::atoi(argv[2])), 300, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const std::uint32_t version = 5;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, self, atom("XdndAware"), XCB_ATOM_ATOM, 32, 1, &version);
    const char title[] = "xdnd-target";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, self, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
    xcb_map_window(c, self);
    xcb_flush(c);

    const xcb_atom_t enter = atom("XdndEnter"), position = atom("XdndPosition"), drop = atom("XdndDrop");
    const xcb_atom_t status = atom("XdndStatus"), finished = atom("XdndFinished"), copy = atom("XdndActionCopy");
    const xcb_atom_t directSave = atom("XdndDirectSave0"), textPlain = atom("text/plain");
    std::vector<xcb_atom_t> types;
    std::printf("ready\n");
    std::fflush(stdout);
    while (Reply<xcb_generic_event_t> e{xcb_wait_for_event(c)}) {
        if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e.get());
        const std::uint32_t* d = m->data.data32;
        const xcb_window_t source = d[0];
        if (m->type == enter) {
            types.clear();
            // Bit 0 says the source has more than three types and lists them in a property;
            // otherwise up to three sit in the message itself, with zero in unused slots.
            if (d[1] & 1) {
                const std::string list = readProperty(source, atom("XdndTypeList"));
                // Atoms are 4 bytes each: a 12-byte list gives offsets 0, 4 and 8, and an
                // incomplete tail is ignored.
                for (std::size_t i = 0; i + 4 <= list.size(); i += 4) {
                    xcb_atom_t a;
                    std::memcpy(&a, list.data() + i, 4);
                    types.push_back(a);
                }
            } else {
                for (int i = 2; i < 5; ++i)
                    if (d[i]) types.push_back(d[i]);
            }
            std::printf("types:");
            for (xcb_atom_t a : types) std::printf(" %s", atomName(a).c_str());
            std::printf("\n");
        } else if (m->type == position) {
            // The 1 accepts the drop; the zero rectangle sets aside no area in which the source
            // could stop sending positions.
            sendTo(source, status, self, 1, 0, 0, copy);
        } else if (m->type == drop) {
            const std::uint32_t time = d[2];
            bool offersDirectSave = false;
            for (xcb_atom_t a : types) offersDirectSave = offersDirectSave || a == directSave;
            int rc = 0;
            if (textOnly) {
                std::printf("text: %s\n", convert(self, atom("UTF8_STRING"), time).c_str());
            } else if (!offersDirectSave) {
                std::printf("no direct save offered\n");
                rc = 1;
            } else {
                const std::string name = readProperty(source, directSave);
                std::printf("offered %s\n", name.c_str());
                // The folder needs its own leading slash: /tmp/out and a.txt end up as
                // localhost/tmp/out/a.txt.
                const std::string uri = "file://localhost" + folder + "/" + name;
                // Must precede the conversion, since the source looks here for the destination
                // when asked to save; the server handles one connection's requests in order.
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, source, directSave, textPlain, 8,
                                    static_cast<std::uint32_t>(uri.size()), uri.data());
                const std::string answer = convert(self, directSave, time);
                std::printf("answer %s\n", answer.c_str());
                rc = answer == "S" ? 0 : 1;
            }
            // Tells the source the exchange is over, with success in bit 0 and then the action
            // done. sendTo flushes, so the message is out before the disconnect.
            sendTo(source, finished, self, rc == 0 ? 1 : 0, rc == 0 ? copy : 0, 0, 0);
            std::fflush(stdout);
            xcb_disconnect(c);
            return rc;
        }
        std::fflush(stdout);
    }
    // Reached only when the connection breaks, as a handled drop returns from inside the loop.
    return 1;
}
