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

// What a start learns the slow way after its first frame: the face measured through
// fontconfig where the start went by remembered facts (else nothing: the start measured it so),
// and the facts for the face as measured, but Qt's rendering, which only the main thread can
// ask for.
struct FontsNow {
    FaceCoverage face;
    FontFacts facts;
};
// Makes no Qt object.
[[nodiscard]] FontsNow learnFontsNow(const StartFonts& used);

// Completes the facts `now` with Qt's rendering of the face's bold file and keeps them at
// `cachePath` where they are not what `used` remembered. Where the window was drawn from facts
// that no longer hold, it takes the right fonts and is drawn again. Returns whether it was.
bool settleStartFonts(Calculator& window, const StartFonts& used, const std::string& cachePath,
                      FontsNow now);

// settleStartFonts once the X server has handled the window's first frame, the fonts
// measured on a thread of the least priority.
void settleStartFontsAfterFirstFrame(Calculator& window, StartFonts used, std::string cachePath);

}  // namespace ui
