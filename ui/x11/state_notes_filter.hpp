#pragma once

class QWidget;

namespace ui::x11 {

// Qt reads a window's _NET_WM_STATE back at every notification of a change, waiting for the
// server each time. Before the window is first mapped, the program's own writes and Qt's
// merge as it maps the window tell Qt nothing it does not know, so their notifications are
// left out; a window manager's, made as it takes the window on (minimised, maximised, on
// another desktop), reach Qt as any later one does. Nothing on other platforms.
void leaveOutOwnStateNotes(QWidget& window);

}  // namespace ui::x11
