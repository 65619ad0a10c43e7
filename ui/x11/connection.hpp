#pragma once

// The X11 layer's own view of Qt's connection; only the layer's sources include this header.

#include <xcb/xcb.h>

#include <QObject>
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "x11/reply.hpp"

class QWidget;

namespace ui::x11 {

// Every atom the program writes or reads beyond Qt's own, in the order of kAtomNames.
enum class Atom : std::size_t {
    NetWmName,
    Utf8String,
    NetWmState,
    SkipTaskbar,
    MotifHints,
    StartupId,
    FrameExtents,
    RequestFrameExtents,
    NetSupported,
    UserTime,
    UserTimeWindow,
    NetActiveWindow,
    ShownStamp,
    SupportingWmCheck,
    Count
};
inline constexpr std::array<std::string_view, static_cast<std::size_t>(Atom::Count)> kAtomNames{
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_STATE",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_MOTIF_WM_HINTS",
    "_NET_STARTUP_ID",
    "_NET_FRAME_EXTENTS",
    "_NET_REQUEST_FRAME_EXTENTS",
    "_NET_SUPPORTED",
    "_NET_WM_USER_TIME",
    "_NET_WM_USER_TIME_WINDOW",
    "_NET_ACTIVE_WINDOW",
    "_QUORVANE_SHOWN",
    "_NET_SUPPORTING_WM_CHECK",
};
static_assert(std::ranges::none_of(kAtomNames, &std::string_view::empty), "a name for every atom");

// What the program keeps for Qt's connection: its atoms, asked for in one batch when first
// wanted and all collected when the first of them is read (one round trip at most, none where
// the program has other work meanwhile), and the _NET_WM_STATE writes of its own whose
// notifications are still to come. Owned by the application object, whose children go while
// the connection is still open.
class ConnectionData final : public QObject {
  public:
    ConnectionData(xcb_connection_t* connection, QObject* application);
    ConnectionData(const ConnectionData&) = delete;
    ConnectionData& operator=(const ConnectionData&) = delete;
    ConnectionData(ConnectionData&&) = delete;
    ConnectionData& operator=(ConnectionData&&) = delete;
    // Replies nobody read are collected, not discarded: xcb_discard_reply ends in a tail call
    // that unlocks its mutex, which ThreadSanitizer takes for an unlock of a mutex never locked.
    ~ConnectionData() override { collectAtoms(); }

    [[nodiscard]] xcb_connection_t* connection() const { return connection_; }
    // XCB_ATOM_NONE where the server gave none.
    [[nodiscard]] xcb_atom_t atom(Atom which);

    // The sequence numbers of the program's own writes of a window's _NET_WM_STATE, whose
    // notifications the filter before the map leaves out.
    void noteStateWrite(xcb_window_t window, unsigned int sequence);
    [[nodiscard]] bool takeStateWrite(xcb_window_t window, unsigned int sequence);
    [[nodiscard]] bool expectsStateWrites(xcb_window_t window) const;

  private:
    void collectAtoms();

    struct StateWrite {
        xcb_window_t window;
        unsigned int sequence;
    };

    xcb_connection_t* connection_;
    std::array<xcb_intern_atom_cookie_t, kAtomNames.size()> cookies_{};
    std::array<xcb_atom_t, kAtomNames.size()> atoms_{};
    bool collected_ = false;
    std::vector<StateWrite> stateWrites_;
};

// Qt's connection with what the program keeps for it; nothing where the program does not run
// on X11 (the offscreen platform offers the native interface too, without a connection).
[[nodiscard]] ConnectionData* qtConnection();

// The root window of the screen Qt opened (DISPLAY's).
[[nodiscard]] xcb_window_t rootWindow(xcb_connection_t* connection);

// The X window of a top-level widget, made now if it does not exist yet.
[[nodiscard]] xcb_window_t nativeWindow(QWidget& window);

// The 32-bit items of a whole property, asked for now and read where they are needed; none where
// the window has none of `type`.
class PropertyItems {
  public:
    PropertyItems(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                  xcb_atom_t type);
    PropertyItems(const PropertyItems&) = delete;
    PropertyItems& operator=(const PropertyItems&) = delete;
    PropertyItems(PropertyItems&&) = delete;
    PropertyItems& operator=(PropertyItems&&) = delete;
    ~PropertyItems() { static_cast<void>(read()); }

    [[nodiscard]] const std::vector<std::uint32_t>& read();

  private:
    xcb_connection_t* connection_;
    xcb_atom_t type_;
    std::optional<xcb_get_property_cookie_t> cookie_;
    std::vector<std::uint32_t> items_;
};

// `count` items of `format` bits each. Sent with the program's next flush (Qt's, at the latest
// when it maps the window), so that the window's properties go to the server together.
unsigned int setProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                         xcb_atom_t type, std::uint8_t format, std::uint32_t count,
                         const void* data, std::uint8_t mode = XCB_PROP_MODE_REPLACE);

// A message about `window` to the window manager, as the window-manager hints prescribe.
void tellWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t message,
                       const std::array<std::uint32_t, 5>& data);

}  // namespace ui::x11
