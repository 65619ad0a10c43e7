#include "font_rendering.hpp"

#include <private/qfontengine_ft_p.h>
#include <private/qrawfont_p.h>

#include FT_LCD_FILTER_H

namespace ui {

namespace {

// Qt keeps the engine's settings to itself and its font databases. The standard lets an
// explicit instantiation name any member, so the one template below hands out a pointer to
// each setting that Qt's font database writes as it sets an engine up.
template <typename Setting, typename Setting::Type member>
struct Expose {
    friend typename Setting::Type pointerTo(Setting /*unused*/) { return member; }
};

struct AutoHint {
    using Type = bool QFontEngineFT::*;
    friend Type pointerTo(AutoHint);
};
struct LcdFilter {
    using Type = int QFontEngineFT::*;
    friend Type pointerTo(LcdFilter);
};
struct Antialias {
    using Type = bool QFontEngineFT::*;
    friend Type pointerTo(Antialias);
};
struct Subpixel {
    using Type = QFontEngine::SubpixelAntialiasingType QFontEngineFT::*;
    friend Type pointerTo(Subpixel);
};
struct DefaultFormat {
    using Type = QFontEngine::GlyphFormat QFontEngineFT::*;
    friend Type pointerTo(DefaultFormat);
};

template struct Expose<AutoHint, &QFontEngineFT::forceAutoHint>;
template struct Expose<LcdFilter, &QFontEngineFT::lcdFilterType>;
template struct Expose<Antialias, &QFontEngineFT::antialias>;
template struct Expose<Subpixel, &QFontEngineFT::subpixelType>;
template struct Expose<DefaultFormat, &QFontEngineFT::defaultFormat>;

[[nodiscard]] QFontEngineFT* freeTypeEngine(const QRawFont& font) {
    QFontEngine* engine = QRawFontPrivate::get(font)->fontEngine;
    if (engine == nullptr || engine->type() != QFontEngine::Freetype) return nullptr;
    return static_cast<QFontEngineFT*>(engine);
}

}  // namespace

std::optional<FontRendering> renderingOf(const QRawFont& font) {
    const QFontEngineFT* engine = freeTypeEngine(font);
    if (engine == nullptr) return std::nullopt;
    // The glyph format is written twice, to the engine's default and to the one it draws in;
    // both are kept.
    if (engine->*pointerTo(DefaultFormat{}) != engine->glyphFormat) return std::nullopt;
    return FontRendering{
        .hintStyle = engine->defaultHintStyle(),
        .autoHint = engine->*pointerTo(AutoHint{}),
        .lcdFilter = engine->*pointerTo(LcdFilter{}),
        .antialias = engine->*pointerTo(Antialias{}),
        .subpixel = engine->*pointerTo(Subpixel{}),
        .glyphFormat = engine->glyphFormat,
    };
}

bool isKnown(const FontRendering& rendering) {
    const auto within = [](int value, int first, int last) {
        return value >= first && value <= last;
    };
    const int filter = rendering.lcdFilter;
    return within(rendering.hintStyle, QFontEngine::HintNone, QFontEngine::HintFull) &&
           (within(filter, FT_LCD_FILTER_NONE, FT_LCD_FILTER_LEGACY1) ||
            filter == FT_LCD_FILTER_LEGACY) &&
           within(rendering.subpixel, QFontEngine::Subpixel_None, QFontEngine::Subpixel_VBGR) &&
           within(rendering.glyphFormat, QFontEngine::Format_None, QFontEngine::Format_ARGB);
}

QRawFont rawFontRendered(const QByteArray& contents, qreal pixelSize,
                         const FontRendering& rendering) {
    QRawFont font;
    // Qt's own making of a font from contents, before its font database sets it up.
    QFontEngineFT* engine = QFontEngineFT::create(contents, pixelSize, QFont::PreferDefaultHinting);
    if (engine == nullptr) return font;
    engine->setDefaultHintStyle(static_cast<QFontEngine::HintStyle>(rendering.hintStyle));
    engine->*pointerTo(AutoHint{}) = rendering.autoHint;
    engine->*pointerTo(LcdFilter{}) = rendering.lcdFilter;
    engine->*pointerTo(Antialias{}) = rendering.antialias;
    engine->*pointerTo(Subpixel{}) =
        static_cast<QFontEngine::SubpixelAntialiasingType>(rendering.subpixel);
    const auto format = static_cast<QFontEngine::GlyphFormat>(rendering.glyphFormat);
    engine->*pointerTo(DefaultFormat{}) = format;
    engine->glyphFormat = format;
    QRawFontPrivate::get(font)->setFontEngine(engine);
    return font;
}

}  // namespace ui
