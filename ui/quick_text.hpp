#pragma once

#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "font_rendering.hpp"

class QFont;
class QPaintDevice;
class QPainter;
class QRect;

namespace ui {

class FaceCoverage;
class MappedFile;

// Short one-line texts in the upright bold style of one face, drawn straight from its font
// file. The main window's first frame needs only that; Qt's own text path would first read the
// list of every installed font. Draws only where it gives the pixels Qt's path gives: the
// face alone, every character in the file, an unscaled painter and a vertically centred line.
// Anything else is left to Qt (canDraw false).
class QuickText {
  public:
    // Needs QGuiApplication. Nothing where the face has no bold file of its own. Made from
    // the file's contents, which the measure mapped; keeps the mapping. With `rendering`, the
    // font is made with those settings, as an earlier start found Qt's for it, and Qt's font
    // database is not asked.
    [[nodiscard]] static std::optional<QuickText> load(
        const FaceCoverage& face, const std::optional<FontRendering>& rendering = std::nullopt);

    // The font it draws from, at the size it was made.
    [[nodiscard]] const QRawFont& font() const { return bold_; }

    [[nodiscard]] bool canDraw(const QPaintDevice& device, const QFont& font,
                               const QString& text) const;
    // The text's width; only where canDraw.
    [[nodiscard]] qreal advance(const QPaintDevice& device, const QFont& font,
                                const QString& text) const;
    // As QPainter::drawText(rect, alignment, text) draws one line with the painter's pen;
    // only where canDraw, with a vertically centred alignment.
    void draw(QPainter& painter, const QFont& font, const QRect& rect, int alignment,
              const QString& text) const;

  private:
    QuickText(std::string face, std::shared_ptr<const MappedFile> file, const QRawFont& bold)
        : face_(std::move(face)), file_(std::move(file)), bold_(bold) {}
    [[nodiscard]] const QRawFont& sized(const QPaintDevice& device, const QFont& font) const;
    // The text's glyphs, each one's step to the next and their sum.
    struct Line {
        QList<quint32> glyphs;
        QList<QPointF> steps;
        qreal width = 0;
    };
    [[nodiscard]] static Line line(const QRawFont& raw, const QString& text);

    std::string face_;
    std::shared_ptr<const MappedFile> file_;  // under the fonts below: outlives them
    QRawFont bold_;
    mutable std::vector<QRawFont> sizes_;  // one per pixel size asked for
};

}  // namespace ui
