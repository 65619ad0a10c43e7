/*
 * Talks to the X server over Qt's own xcb connection, sending requests early and taking their
 * replies only when a value is needed, so that several round trips overlap. The connection's data
 * asks for its atoms when it is made and collects them at the first lookup; a property read is
 * split the same way between constructor and read(). The remaining functions find the root window,
 * change properties and send messages to the window manager through the root.
 */
#include "x11/connection.hpp"

#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <limits>

namespace ui::x11 {

ConnectionData::ConnectionData(xcb_connection_t* connection, QObject* application)
    : QObject(application), connection_(connection) {
    // Position i stands for the same atom in the names, the cookies and the collected atoms, and a
    // lookup uses the enumerator's value as that position, so their orders must agree.
    for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
        const std::string_view name = kAtomNames.at(i);
        cookies_.at(i) =
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    }
    // Without the flush the requests could sit in xcb's buffer, and the server would not work on
    // them meanwhile.
    xcb_flush(connection);
}

xcb_atom_t ConnectionData::atom(Atom which) {
    collectAtoms();
    return atoms_.at(static_cast<std::size_t>(which));
}

void ConnectionData::collectAtoms() {
    if (collected_) return;
    // A cookie's reply can be taken only once, so later lookups must not come here again.
    collected_ = true;
    for (std::size_t i = 0; i < cookies_.size(); ++i) {
        const Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection_, cookies_.at(i), nullptr));
        // A failed request leaves its atom as none.
        atoms_.at(i) = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
}

ConnectionData* qtConnection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) return nullptr;
    // One for the connection of the application that exists now: it goes with that
    // application, and a later one (a test's next) makes its own.
    static QPointer<ConnectionData> data;
    // The pointer clears itself when the application deletes its child.
    if (data == nullptr || data->connection() != connection) {
        data = new ConnectionData(connection, QCoreApplication::instance());
    }
    return data;
}

xcb_window_t rootWindow(xcb_connection_t* connection) {
    int screen = 0;
    Reply<char> host;
    {
        char* hostName = nullptr;
        int display = 0;
        // A null name means the DISPLAY variable; where it can't be parsed, the first screen is
        // used.
        if (xcb_parse_display(nullptr, &hostName, &display, &screen) == 0) screen = 0;
        host.reset(hostName);
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Stops at the last root: screen 5 on a server with two screens gives the second.
    for (int i = 0; i < screen && roots.rem > 1; ++i) xcb_screen_next(&roots);
    return roots.data->root;
}

// winId() creates the native window if there is none yet.
xcb_window_t nativeWindow(QWidget& window) { return static_cast<xcb_window_t>(window.winId()); }

PropertyItems::PropertyItems(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                             xcb_atom_t type)
    : connection_(connection),
      type_(type),
      cookie_(xcb_get_property(connection, 0, window, property, type, 0,
                               std::numeric_limits<std::uint32_t>::max())) {}

const std::vector<std::uint32_t>& PropertyItems::read() {
    if (!cookie_) return items_;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection_, *cookie_, nullptr));
    cookie_.reset();
    // A property that is absent or of another type leaves the items empty.
    if (reply != nullptr && reply->format == 32 && reply->type == type_) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        // The length is in bytes: 12 bytes make 3 items.
        items_.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return items_;
}

// The count is in items of `format` bits, not bytes. The request is only queued, and its sequence
// number is returned.
unsigned int setProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                         xcb_atom_t type, std::uint8_t format, std::uint32_t count,
                         const void* data, std::uint8_t mode) {
    return xcb_change_property(connection, mode, window, property, type, format, count, data)
        .sequence;
}

void tellWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t message,
                       const std::array<std::uint32_t, 5>& data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    // Names the window the message is about; the event itself goes to the root, where the window
    // manager listens.
    event.window = window;
    event.type = message;
    std::ranges::copy(data, std::begin(event.data.data32));
    xcb_send_event(connection, 0, rootWindow(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace ui::x11
