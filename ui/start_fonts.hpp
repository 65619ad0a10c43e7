#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "face_coverage.hpp"
#include "font_cache.hpp"

namespace ui {

class Calculator;

// The main window's first face as the start came to know it: measured through fontconfig,
// which loads its whole configuration first, or remembered from an earlier start whose facts
// still hold, which needs none of it before the first frame.
struct StartFonts {
    FaceCoverage face;
    std::optional<FontFacts> remembered;

    // Qt's rendering of the face's bold file, where remembered.
    [[nodiscard]] std::optional<FontRendering> rendering() const {
        return remembered ? remembered->rendering : std::nullopt;
    }
};

// From the facts kept at `cachePath` where they hold, else from fontconfig. Makes no Qt
// object: the warm-up's thread may run it before QApplication.
[[nodiscard]] StartFonts startFonts(std::string_view face, const std::string& cachePath);

// The face measured through fontconfig where `used` went by remembered facts; else nothing
// (the start measured it so). Makes no Qt object.
[[nodiscard]] FaceCoverage measuredNow(const StartFonts& used);

// Learns the facts the slow way, as a start without them does, with the face `measured` as
// measuredNow gave it, and keeps them at `cachePath` where they are not what `used`
// remembered. Where the window was drawn from facts that no longer hold, it takes the right
// fonts and is drawn again. Returns whether it was.
bool settleStartFonts(Calculator& window, const StartFonts& used, const std::string& cachePath,
                      const FaceCoverage& measured);

// settleStartFonts once the X server has handled the window's first frame, the fonts
// measured on a thread of the least priority.
void settleStartFontsAfterFirstFrame(Calculator& window, StartFonts used, std::string cachePath);

}  // namespace ui
