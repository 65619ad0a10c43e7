#include "start_fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <QEvent>
#include <QRawFont>
#include <QTimer>
#include <utility>

#include "calculator_window.hpp"

namespace ui {

namespace {

// Lets the window's first paint go by, then settles its fonts once, after the frame it made.
class AfterFirstPaint final : public QObject {
  public:
    AfterFirstPaint(Calculator& window, StartFonts used, std::string cachePath)
        : QObject(&window), window_(window), used_(std::move(used)), path_(std::move(cachePath)) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint && !queued_) {
            queued_ = true;
            window_.removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                settleStartFonts(window_, used_, path_);
                deleteLater();
            });
        }
        return false;
    }

  private:
    Calculator& window_;
    StartFonts used_;
    std::string path_;
    bool queued_ = false;
};

}  // namespace

StartFonts startFonts(std::string_view face, const std::string& cachePath) {
    if (auto remembered = readFontCache(cachePath, face)) {
        FaceCoverage coverage =
            FaceCoverage::remembered(face, remembered->pages, remembered->boldFile.path);
        return {std::move(coverage), std::move(remembered)};
    }
    // Qt's font database calls FcInit itself later; once the configuration is loaded that
    // call returns at once. Matching patterns here would not help: fontconfig keeps no match
    // results.
    FcInit();
    return {FaceCoverage::of(face), std::nullopt};
}

bool settleStartFonts(Calculator& window, const StartFonts& used, const std::string& cachePath) {
    // Without remembered facts the start measured the face itself, just now.
    const FaceCoverage measured =
        used.remembered ? FaceCoverage::of(used.remembered->face) : FaceCoverage();
    const FaceCoverage& now = used.remembered ? measured : used.face;
    std::optional<FontRendering> rendering;
    // Made as Qt makes it, its settings asked of fontconfig; the engine Qt made tells them.
    if (!now.boldFont().isEmpty()) rendering = renderingOf(QRawFont(now.boldFont(), 16));
    const FontFacts facts = learnFontFacts(now, rendering);
    if (used.remembered && *used.remembered == facts) return false;
    writeFontCache(cachePath, facts);
    if (!used.remembered || used.remembered->drawsAs(facts)) return false;
    window.takeFonts(now);
    return true;
}

void settleStartFontsAfterFirstFrame(Calculator& window, StartFonts used, std::string cachePath) {
    new AfterFirstPaint(window, std::move(used), std::move(cachePath));
}

}  // namespace ui
