#pragma once

#include <QObject>
#include <functional>

class QWindow;

namespace ui::x11 {

// Tells `focused` of each of the program's windows that the X server gives the keyboard
// focus to, as the window manager sets it: also a window blocked by a modal one, of which Qt
// tells nothing (it hands the focus on to the modal window and keeps taking that one for
// focused). Nothing where the program is no X client. Ends with `owner`.
void watchFocus(QObject& owner, std::function<void(QWindow&)> focused);

}  // namespace ui::x11
