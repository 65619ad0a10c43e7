#include "start_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QEvent>
#include <QRawFont>
#include <system_error>
#include <thread>
#include <utility>

#include "calculator_window.hpp"
#include "x11/round_trip.hpp"

namespace ui {

namespace {

// Once the X server has handled the window's first frame, loads fontconfig and measures the
// face on a thread of the least priority, so that whatever shows the frame (a compositor, a
// screen recorder) and everything else the desktop runs go first wherever they share a CPU
// with it; then settles the fonts here, on the main thread. Where no thread can be made, it
// waits and measures here.
class AfterFirstPaint final : public QObject {
  public:
    AfterFirstPaint(Calculator& window, StartFonts used, std::string cachePath)
        : QObject(&window), window_(window), used_(std::move(used)), path_(std::move(cachePath)) {
        window.installEventFilter(this);
    }
    AfterFirstPaint(const AfterFirstPaint&) = delete;
    AfterFirstPaint& operator=(const AfterFirstPaint&) = delete;
    AfterFirstPaint(AfterFirstPaint&&) = delete;
    AfterFirstPaint& operator=(AfterFirstPaint&&) = delete;
    ~AfterFirstPaint() override {
        if (measuring_.joinable()) measuring_.join();
    }

    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            window_.removeEventFilter(this);
            // After the paint, once the frame it made is handed to the X server.
            QMetaObject::invokeMethod(this, &AfterFirstPaint::measure, Qt::QueuedConnection);
        }
        return false;
    }

  private:
    void measure() {
        const x11::RoundTrip frameHandled;
        try {
            measuring_ = std::thread([this, frameHandled] {
                frameHandled.wait();
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLeastPriority);
                learnt_ = learnFontsNow(used_);
                // Queued to the main thread, which joins this one before it reads the measure.
                QMetaObject::invokeMethod(this, &AfterFirstPaint::settle, Qt::QueuedConnection);
            });
        } catch (const std::system_error&) {
            frameHandled.wait();
            learnt_ = learnFontsNow(used_);
            settle();
        }
    }

    void settle() {
        if (measuring_.joinable()) measuring_.join();
        settleStartFonts(window_, used_, path_, std::move(learnt_));
        deleteLater();
    }

    static constexpr int kLeastPriority = 19;
    Calculator& window_;
    const StartFonts used_;
    const std::string path_;
    FontsNow learnt_;
    std::thread measuring_;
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

FontsNow learnFontsNow(const StartFonts& used) {
    FontsNow now;
    // Without remembered facts the start measured the face itself, just now, with
    // fontconfig's configuration loaded.
    if (used.remembered) now.face = FaceCoverage::of(used.remembered->face);
    now.facts = learnFontFacts(used.remembered ? now.face : used.face, std::nullopt);
    return now;
}

bool settleStartFonts(Calculator& window, const StartFonts& used, const std::string& cachePath,
                      FontsNow now) {
    const FaceCoverage& face = used.remembered ? now.face : used.face;
    FontFacts& facts = now.facts;
    // Qt's settings for the bold file, from an engine Qt made with them: the keys' font where
    // the window made it so, else one made now, which asks fontconfig.
    if (!face.boldFont().isEmpty()) {
        if (!used.remembered) facts.rendering = window.keysRendering();
        if (!facts.rendering) facts.rendering = renderingOf(QRawFont(face.boldFont(), 16));
    }
    if (used.remembered && *used.remembered == facts) return false;
    writeFontCache(cachePath, facts);
    if (!used.remembered || used.remembered->drawsAs(facts)) return false;
    window.takeFonts(face);
    return true;
}

void settleStartFontsAfterFirstFrame(Calculator& window, StartFonts used, std::string cachePath) {
    new AfterFirstPaint(window, std::move(used), std::move(cachePath));
}

}  // namespace ui
