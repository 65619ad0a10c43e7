#pragma once

#include <QPoint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

struct xcb_connection_t;

namespace ui {

struct CloseX11Connection {
    void operator()(xcb_connection_t* connection) const;
};

// The platform plugin Qt is to load, or why none can show a window. Decided before
// QApplication exists: when no plugin it tries reaches a display, Qt ends the process with
// abort() and a core dump after several lines of its own.
struct Platform {
    std::string name;  // for QT_QPA_PLATFORM; empty keeps the user's own choice
    // The connection that found the X server. An X server started without -noreset starts
    // afresh when its last client leaves, so this one is let go only once Qt has its own.
    std::unique_ptr<xcb_connection_t, CloseX11Connection> x11;
    // Where the pointer is, asked on that connection as soon as the server was found, so that
    // its answer comes in while Qt starts: pointerOnScreen() reads it.
    unsigned int pointerRequest = 0;
};
struct NoDisplay {
    std::string message;  // one line for the terminal: what is missing and how to get it
};
[[nodiscard]] std::variant<Platform, NoDisplay> choosePlatform();

// The pointer's place on the X server's default screen, in the server's own pixels; nothing
// where the program is no X client or the pointer is on another screen of the server. Read
// before the connection is let go.
[[nodiscard]] std::optional<QPoint> pointerOnScreen(const Platform& platform);

}  // namespace ui
