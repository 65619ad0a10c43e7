#pragma once

#include <QMargins>
#include <functional>

class QWidget;

namespace ui::x11 {

struct Frame {
    QMargins sides;
    // Where the window manager puts what a program asks to move: the frame, as the window's
    // gravity tells it, or the window itself (i3, which publishes no frame and ignores it).
    enum class Placed { Frame, Window } placed = Placed::Frame;
};

// Tells `frameChanged` the frame the window manager draws round `window`, in the window's
// device-independent pixels, each time it becomes known or changes: the frame the window
// manager publishes (_NET_FRAME_EXTENTS), asked for before the window is mapped where the
// window manager answers such a request, else as it sets it; where it publishes none (i3),
// the frame of the window it puts the window in. The window manager's offers are asked for
// now, to be read when the window is shown. Nothing on other platforms, nor without a window
// manager.
void reportFrames(QWidget& window, std::function<void(const Frame&)> frameChanged);

}  // namespace ui::x11
