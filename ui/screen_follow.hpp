#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>
#include <functional>

class QScreen;
class QWidget;

namespace ui {

// Keeps a top-level window wholly on a monitor while the screens change under it (a monitor
// unplugged, resized or added, a laptop undocked): once they have settled, a window that is no
// longer wholly on one is handed to `centreOn` with the monitor the user works on (the one
// under the pointer, else the primary one). Where a window manager moves the window meanwhile
// (off a monitor that went), `setHome` takes that place, so that the window is not taken back
// from it; a window it has put wholly on a monitor stays there.
class ScreenFollow final : public QObject {
  public:
    ScreenFollow(QWidget& window, std::function<void(QScreen&)> centreOn,
                 std::function<void(QPoint)> setHome);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watch(QScreen* screen) const;
    void screensChanged();
    void settled();

    QWidget& window_;
    std::function<void(QScreen&)> centreOn_;
    std::function<void(QPoint)> setHome_;
    QTimer settle_;
};

}  // namespace ui
