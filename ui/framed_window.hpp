#pragma once

#include <QPixmap>
#include <QWidget>

#include "engine/keypad.hpp"
#include "pictures.hpp"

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
// area of `client`, which is returned. The window is centred on its screen.
PictureArea* frameWindow(QWidget& window, const calc::TwipsRect& client,
                         const DecodedPicture& picture);

// Draws the thin border round a window made by frameWindow.
void paintBorder(QWidget& window);

// What only the X11 platform can do, done on the native window before it is first shown;
// nothing on other platforms.
void setEmptyNativeTitle(QWidget& window);
void keepOutOfTaskbar(QWidget& window);

}  // namespace ui
