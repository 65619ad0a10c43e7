#pragma once

#include <memory>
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
};
struct NoDisplay {
    std::string message;  // one line for the terminal: what is missing and how to get it
};
[[nodiscard]] std::variant<Platform, NoDisplay> choosePlatform();

}  // namespace ui
