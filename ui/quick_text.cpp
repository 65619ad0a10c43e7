/*
 * Measures and draws one line of bold text from a font made out of the face's own bytes. The font
 * is loaded once; canDraw then decides for each device, font and text whether this path applies.
 * The measuring and drawing methods don't check that again, and both take the resized font and the
 * glyph layout from the same helpers, so the width measured is the width drawn.
 */
#include "quick_text.hpp"

#include <QFont>
#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QRect>
#include <algorithm>

#include "face_coverage.hpp"

namespace ui {

namespace {

constexpr qreal kPointsPerInch = 72;

// A point is 1/72 inch, so 12 points at 96 dpi give 12 * 96 / 72 = 16 pixels.
[[nodiscard]] qreal pixelSize(const QPaintDevice& device, const QFont& font) {
    return font.pointSizeF() * device.logicalDpiY() / kPointsPerInch;
}

}  // namespace

std::optional<QuickText> QuickText::load(const FaceCoverage& face,
                                         const std::optional<FontRendering>& rendering) {
    if (face.boldFont().isEmpty()) return std::nullopt;
    constexpr qreal kPixels = 16;  // any: each size asked for is made from it
    QRawFont bold = rendering ? rawFontRendered(face.boldFont(), kPixels, *rendering)
                              : QRawFont(face.boldFont(), kPixels);
    if (!bold.isValid()) return std::nullopt;
    return QuickText(face.face(), face.boldMapping(), bold);
}

// The reference points into sizes_, which may reallocate when a new size is added, so it must be
// used before another size is asked for. Exact comparison works because the same font and dpi give
// the same number each time.
const QRawFont& QuickText::sized(const QPaintDevice& device, const QFont& font) const {
    const qreal pixels = pixelSize(device, font);
    const auto found = std::find_if(sizes_.begin(), sizes_.end(),
                                    [&](const QRawFont& raw) { return raw.pixelSize() == pixels; });
    if (found != sizes_.end()) return *found;
    QRawFont raw = bold_;
    raw.setPixelSize(pixels);
    return sizes_.emplace_back(std::move(raw));
}

bool QuickText::canDraw(const QPaintDevice& device, const QFont& font, const QString& text) const {
    // A font set in pixels reports a point size of -1, from which no pixel size could be worked
    // out here.
    if (text.isEmpty() || device.devicePixelRatioF() != 1 || font.pointSizeF() <= 0 ||
        font.families() != QStringList{QString::fromStdString(face_)} ||
        font.weight() != QFont::Bold || font.style() != QFont::StyleNormal ||
        font.stretch() != QFont::AnyStretch || font.underline() || font.strikeOut()) {
        return false;
    }
    // Whole code points, so that a character stored as a surrogate pair is looked up once and not
    // as two halves.
    const QList<uint> characters = text.toUcs4();
    return std::all_of(characters.begin(), characters.end(),
                       [&](uint c) { return bold_.supportsCharacter(c); });
}

QuickText::Line QuickText::line(const QRawFont& raw, const QString& text) {
    Line line{raw.glyphIndexesForString(text), {}, 0};
    line.steps = raw.advancesForGlyphIndexes(line.glyphs);
    for (const QPointF step : line.steps) line.width += step.x();
    return line;
}

qreal QuickText::advance(const QPaintDevice& device, const QFont& font, const QString& text) const {
    return line(sized(device, font), text).width;
}

void QuickText::draw(QPainter& painter, const QFont& font, const QRect& rect, int alignment,
                     const QString& text) const {
    const QRawFont& raw = sized(*painter.device(), font);
    const Line laid = line(raw, text);
    // Where QPainter::drawText puts a line of this width and height in the rectangle.
    qreal x = rect.x();
    if ((alignment & Qt::AlignRight) != 0) {
        x = rect.x() + rect.width() - laid.width;
    } else if ((alignment & Qt::AlignHCenter) != 0) {
        x = rect.x() + (rect.width() - laid.width) / 2;
    }
    // Glyphs are placed by their baseline: in a rectangle at y 10 and 30 high, an ascent of 15 and
    // a descent of 5 give 10 + (30 - 20) / 2 + 15 = 30.
    QPointF pen(x, rect.y() + (rect.height() - (raw.ascent() + raw.descent())) / 2 + raw.ascent());
    QList<QPointF> positions;
    positions.reserve(laid.steps.size());
    for (const QPointF step : laid.steps) {
        positions.append(pen);
        pen += step;
    }
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(laid.glyphs);
    run.setPositions(positions);
    painter.drawGlyphRun(QPointF(0, 0), run);
}

}  // namespace ui
