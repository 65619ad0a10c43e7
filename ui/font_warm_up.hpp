#pragma once

#include <QStringView>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

struct _FcCharSet;  // NOLINT(bugprone-reserved-identifier): fontconfig names it so

namespace ui {

// The characters that every installed style of one face can draw, as fontconfig knows them;
// none where the face is not installed. A window whose texts all lie within the first face of
// its font table can name that face alone: Qt then looks up no stand-ins for it at the first
// paint, and since no character ever needs one, every glyph is drawn as before.
class FaceCoverage {
  public:
    FaceCoverage() = default;  // of no face: covers nothing
    [[nodiscard]] static FaceCoverage of(std::string_view face);

    // Whether `face` is the face measured and it has every character of `text`.
    [[nodiscard]] bool covers(std::string_view face, QStringView text) const;
    [[nodiscard]] const std::string& face() const { return face_; }
    // The file of its upright bold style, where it has one on its own in a file; else empty.
    [[nodiscard]] const std::string& boldFile() const { return boldFile_; }

  private:
    struct Release {
        void operator()(_FcCharSet* chars) const;
    };
    std::string face_;
    std::string boldFile_;
    std::unique_ptr<_FcCharSet, Release> chars_;
};

// Loads fontconfig's configuration and its list of the installed fonts on a second thread,
// started in main as soon as a display is found, so that the first paint finds them ready
// instead of spending about 9 ms on them while the user waits. Meanwhile QApplication sets up
// the display, which mostly waits for the display server. The thread then measures the
// coverage of the main window's first face, which QApplication's set-up leaves it time for.
//
// The thread calls fontconfig only, whose configuration is built once and published
// atomically, and touches no Qt object, engine or widget. It is joined before the window is
// built, so every event is still handled on the one thread, and the fonts and fallbacks are
// the system's own as before.
class FontWarmUp {
  public:
    explicit FontWarmUp(std::string_view firstFace);
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;
    FontWarmUp(FontWarmUp&&) = delete;
    FontWarmUp& operator=(FontWarmUp&&) = delete;
    ~FontWarmUp();

    // Waits until the warm-up is over and hands over what it measured (once; afterwards an
    // empty coverage). Nothing runs beside the main thread from here on.
    [[nodiscard]] FaceCoverage finish();

  private:
    FaceCoverage found_;
    std::thread thread_;
};

}  // namespace ui
