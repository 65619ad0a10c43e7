#pragma once

#include <algorithm>
#include <cmath>

namespace ui {

// The look of every window and the warning box: Qt's Fusion style, with a focus frame that
// keyboard users find on the dark pictures and a warning icon drawn at the screen's
// resolution. Installed once the QApplication exists, by main() and by the window tests.
void installLook();

// A band of the focus frame `pixels` wide at 96 dpi, in whole device pixels at `scale`.
[[nodiscard]] inline int focusFrameWidth(int pixels, double scale) {
    return std::max(1, static_cast<int>(std::lround(pixels * scale)));
}

}  // namespace ui
