#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>
#include <optional>

#include "engine/keypad.hpp"
#include "pictures.hpp"

class QDialog;
class QScreen;

namespace ui {

// A client area that draws its picture unscaled from its top-left corner.
class PictureArea final : public QWidget {
    Q_OBJECT
  public:
    PictureArea(const DecodedPicture& picture, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap picture_;
};

// Makes `window` a fixed-size top-level without a title bar: a thin border round a client
// area of `client`, which is returned. The window is centred on `screen` (else the primary
// one) and stays there: the window manager is told it cannot be moved, resized, minimised or
// maximised, and where it moves the window all the same, the window goes back once; where it
// minimises or maximises it all the same, the window comes back at once. It asks to be active
// once its first frame is drawn, and Enter and keypad Enter press its focused button as Space
// does.
PictureArea* frameWindow(QWidget& window, const calc::TwipsRect& client,
                         const DecodedPicture& picture, QScreen* screen);

// The monitor the user works on: the one under the pointer, at `pointer` in the window
// system's own pixels where that is known, else the primary one.
[[nodiscard]] QScreen& workScreen(std::optional<QPoint> pointer);

// Draws the thin border round a window made by frameWindow.
void paintBorder(QWidget& window);

// Keeps `dialog` centred over its parent window, frames included.
void centreOverParent(QDialog& dialog);

// Tells the window manager that `dialog` can be moved and closed, not resized, minimised or
// maximised; where a window manager minimises or maximises it all the same, it comes back
// at once, as the windows made by frameWindow do.
void keepOnScreen(QDialog& dialog);

// Runs `dialog` modally; once it is closed, the window it was opened from is active again
// with the focus on the button that opened it. Some window managers (openbox) give the
// focus back to no window that stays out of the taskbar.
void execFromFocus(QDialog& dialog);

// What only the X11 platform can do, done on the native window before it is first shown;
// nothing on other platforms.
void setEmptyNativeTitle(QWidget& window);
void keepOutOfTaskbar(QWidget& window);
// Names the launch that started the program (DESKTOP_STARTUP_ID, when a launcher gave one),
// so that the window manager knows the window as the one the user asked for and when.
void tellLaunch(QWidget& window, const QByteArray& startupId);

}  // namespace ui
