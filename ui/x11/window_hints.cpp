#include "x11/window_hints.hpp"

#include <QWidget>

#include "x11/connection.hpp"

namespace ui::x11 {

void prepareAtoms() { static_cast<void>(qtConnection()); }

void offer(QWidget& window, Offer what) {
    ConnectionData* x11 = qtConnection();
    if (x11 == nullptr) return;
    constexpr std::uint32_t kFunctionsAndDecorations = 1U | 2U;
    constexpr std::uint32_t kMove = 4U;
    constexpr std::uint32_t kClose = 32U;
    constexpr std::uint32_t kBorder = 2U;
    constexpr std::uint32_t kTitle = 8U;
    constexpr std::uint32_t kMenu = 16U;
    const std::array<std::uint32_t, 5> hints =
        what == Offer::Closing
            ? std::array<std::uint32_t, 5>{kFunctionsAndDecorations, kClose, 0, 0, 0}
            : std::array<std::uint32_t, 5>{kFunctionsAndDecorations, kMove | kClose,
                                           kBorder | kTitle | kMenu, 0, 0};
    const xcb_atom_t motif = x11->atom(Atom::MotifHints);
    setProperty(x11->connection(), nativeWindow(window), motif, motif, 32, hints.size(),
                hints.data());
}

void setEmptyNativeTitle(QWidget& window) {
    ConnectionData* x11 = qtConnection();
    if (x11 == nullptr) return;
    const xcb_window_t native = nativeWindow(window);
    setProperty(x11->connection(), native, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    setProperty(x11->connection(), native, x11->atom(Atom::NetWmName), x11->atom(Atom::Utf8String),
                8, 0, nullptr);
}

// Qt merges its own states into _NET_WM_STATE when it maps the window, so this one stays.
void keepOutOfTaskbar(QWidget& window) {
    ConnectionData* x11 = qtConnection();
    if (x11 == nullptr) return;
    const xcb_window_t native = nativeWindow(window);
    const xcb_atom_t skipTaskbar = x11->atom(Atom::SkipTaskbar);
    setProperty(x11->connection(), native, x11->atom(Atom::NetWmState), XCB_ATOM_ATOM, 32, 1,
                &skipTaskbar, XCB_PROP_MODE_APPEND);
}

void tellLaunch(QWidget& window, const QByteArray& startupId) {
    ConnectionData* x11 = qtConnection();
    if (x11 == nullptr || startupId.isEmpty()) return;
    setProperty(x11->connection(), nativeWindow(window), x11->atom(Atom::StartupId),
                x11->atom(Atom::Utf8String), 8, static_cast<std::uint32_t>(startupId.size()),
                startupId.constData());
}

}  // namespace ui::x11
