#pragma once

#include <QByteArray>
#include <QRawFont>
#include <optional>

namespace ui {

// How Qt's FreeType engine renders a font made from a file's contents: what Qt asks
// fontconfig (and, on some desktops, the X server's Xft settings) for as it makes one. Every
// value is Qt's own number for it.
struct FontRendering {
    int hintStyle = 0;
    bool autoHint = false;
    int lcdFilter = 0;
    bool antialias = true;
    int subpixel = 0;
    int glyphFormat = 0;

    friend bool operator==(const FontRendering&, const FontRendering&) = default;
};

// Whether every value is one Qt and FreeType have a name for.
[[nodiscard]] bool isKnown(const FontRendering& rendering);

// The settings of the engine Qt made for `font`; none where Qt did not make it with FreeType.
[[nodiscard]] std::optional<FontRendering> renderingOf(const QRawFont& font);

// The font Qt would make from `contents` at `pixelSize`, made with `rendering` as its
// settings instead of asking fontconfig, which would load its whole configuration first.
// Invalid where FreeType cannot read the contents. Needs QGuiApplication.
[[nodiscard]] QRawFont rawFontRendered(const QByteArray& contents, qreal pixelSize,
                                       const FontRendering& rendering);

}  // namespace ui
