#pragma once

class QWidget;

namespace ui::x11 {

// Qt reads a window's _NET_WM_STATE back at every notification of a change, waiting for the
// server each time, for the states it follows: minimised, maximised, full screen. Until the
// window is first mapped it holds what the program and Qt wrote, and what a window manager
// sets as it takes the window on, which is none of those for a window of fixed size: those
// notifications are left out. Nothing on other platforms.
void leaveOutOwnStateNotes(QWidget& window);

}  // namespace ui::x11
