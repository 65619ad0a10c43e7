/*
 * Paints a label's text at a size that fits its inner width. Each paint fits the text afresh and
 * then draws the result through quick text or QPainter, so a change of text, font or size needs
 * nothing more than a repaint. The label's own text is never shortened, only the copy that is
 * drawn.
 */
#include "readout_label.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include "layout.hpp"
#include "quick_text.hpp"

namespace ui {

namespace {
constexpr double kShrinkStepPoints = 0.25;
constexpr int kTextInsetPixels = 2;
}  // namespace

FittedText fitReadoutText(const QString& text, const QFont& font, int width,
                          const QPaintDevice* device, const QuickText* quick) {
    if (quick != nullptr && device != nullptr && quick->canDraw(*device, font, text)) {
        if (quick->advance(*device, font, text) <= width) return {font, text, quick};
    } else if (QFontMetricsF(font, device).horizontalAdvance(text) <= width) {
        return {font, text};
    }
    QFont trial = font;
    // From 20 points this tries 19.75, 19.5 and so on, and the first size that fits wins.
    for (double points = font.pointSizeF() - kShrinkStepPoints; points >= kReadoutMinimumPoints;
         points -= kShrinkStepPoints) {
        trial.setPointSizeF(points);
        if (QFontMetricsF(trial, device).horizontalAdvance(text) <= width) return {trial, text};
    }
    // The steps can pass over the minimum: with a minimum of 8, a start at 10.1 stops at 8.1. The
    // minimum is therefore set outright, and a text that fits at it comes back from elidedText
    // whole.
    trial.setPointSizeF(kReadoutMinimumPoints);
    return {trial, QFontMetricsF(trial, device).elidedText(text, Qt::ElideLeft, width)};
}

ReadoutLabel::ReadoutLabel(QWidget* parent, const QuickText* quick)
    : QLabel(parent), quick_(quick) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
}

void ReadoutLabel::setQuickText(const QuickText* quick) {
    quick_ = quick;
    update();
}

// Must take off the same inset on both sides as paintEvent does, or a text found to fit would be
// cut off.
int ReadoutLabel::textWidth() const { return contentsRect().width() - 2 * kTextInsetPixels; }

FittedText ReadoutLabel::fitted() const {
    return fitReadoutText(text(), font(), textWidth(), this, quick_);
}

void ReadoutLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect inside = contentsRect().adjusted(kTextInsetPixels, 0, -kTextInsetPixels, 0);
    const FittedText fit = fitted();
    painter.setPen(palette().color(foregroundRole()));
    if (fit.quick != nullptr) {
        fit.quick->draw(painter, fit.font, inside, static_cast<int>(alignment()), fit.shown);
        return;
    }
    painter.setFont(fit.font);
    painter.drawText(inside, static_cast<int>(alignment()), fit.shown);
}

}  // namespace ui
