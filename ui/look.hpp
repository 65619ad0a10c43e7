#pragma once

#include <algorithm>
#include <cmath>

class QPainter;
class QStyleOptionButton;

namespace ui {

// The look of every window and the warning box: Qt's Fusion style, with a focus frame that
// keyboard users find on the dark pictures and a warning icon drawn at the screen's
// resolution. Installed once the QApplication exists, by main() and by the window tests.
void installLook();

// A push button that draws its caption itself, at the style's step for it: after the button's
// face and before its focus frame, in the place the style gives. Where it returns false, the
// style draws the caption.
class OwnCaption {
  public:
    [[nodiscard]] virtual bool drawCaption(QPainter& painter,
                                           const QStyleOptionButton& label) const = 0;

  protected:
    OwnCaption() = default;
    OwnCaption(const OwnCaption&) = default;
    OwnCaption(OwnCaption&&) = default;
    OwnCaption& operator=(const OwnCaption&) = default;
    OwnCaption& operator=(OwnCaption&&) = default;
    ~OwnCaption() = default;
};

// A band of the focus frame `pixels` wide at 96 dpi, in whole device pixels at `scale`.
[[nodiscard]] inline int focusFrameWidth(int pixels, double scale) {
    return std::max(1, static_cast<int>(std::lround(pixels * scale)));
}

}  // namespace ui
