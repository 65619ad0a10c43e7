#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class QScreen;
class QWidget;

namespace ui {

// Keeps a top-level window wholly on a monitor while the screens change under it (a monitor
// unplugged, resized or added, a laptop undocked): once they have settled, a window that is no
// longer wholly on one is handed to `centreOn` with the monitor the user works on (the one
// under the pointer, else the primary one). A window that a window manager has meanwhile put
// wholly on a monitor itself stays there, and `keepPlace` is called to make that its home.
class ScreenFollow final : public QObject {
  public:
    ScreenFollow(QWidget& window, std::function<void(QScreen&)> centreOn,
                 std::function<void()> keepPlace);

    // Whether the screens changed a moment ago and may not have settled: a move then is the
    // window manager's answer to the change, not one to undo.
    [[nodiscard]] bool settling() const { return settle_.isActive(); }

  private:
    void watch(QScreen* screen);
    void screensChanged();
    void settled();

    QWidget& window_;
    std::function<void(QScreen&)> centreOn_;
    std::function<void()> keepPlace_;
    QTimer settle_;
};

// Whether `window`'s frame lies wholly on one monitor.
[[nodiscard]] bool whollyOnAMonitor(const QWidget& window);

}  // namespace ui
