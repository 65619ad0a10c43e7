#pragma once

#include <QByteArray>
#include <QStringView>
#include <memory>
#include <string>
#include <string_view>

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
    // That file's contents, read with the measure, so that the thread that measures reads it
    // (the main thread would spend about half a millisecond of the first frame on it, mostly
    // faulting in the new buffer); else empty.
    [[nodiscard]] const QByteArray& boldFont() const { return boldFont_; }

  private:
    struct Release {
        void operator()(_FcCharSet* chars) const;
    };
    std::string face_;
    std::string boldFile_;
    QByteArray boldFont_;
    std::unique_ptr<_FcCharSet, Release> chars_;
};

}  // namespace ui
