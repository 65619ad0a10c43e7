#pragma once

#include <QPixmap>
#include <QWidget>

#include "engine/keypad.hpp"
#include "pictures.hpp"

class QScreen;

namespace ui {

class KeepsWindowInPlace;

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

struct FramedWindow {
    PictureArea* clientArea;
    // The window's policy, through which what moves the window (a change of screens) does.
    KeepsWindowInPlace* keeper;
};

// Makes `window` a fixed-size top-level without a title bar: a thin border round a client
// area of `client`. The window is centred on `screen` (else the primary one) and kept there
// by a KeepsWindowInPlace: the window manager is told it cannot be moved, resized, minimised
// or maximised, and what it does all the same is undone. Enter and keypad Enter press its
// focused button as Space does.
FramedWindow frameWindow(QWidget& window, const calc::TwipsRect& client,
                         const DecodedPicture& picture, QScreen* screen);

// Draws the thin border round a window made by frameWindow.
void paintBorder(QWidget& window);

}  // namespace ui
