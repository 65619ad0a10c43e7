#include "look.hpp"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOption>
#include <algorithm>
#include <map>
#include <utility>

#include "layout.hpp"

namespace ui {

namespace {

// Fusion's own warning icon is a small picture, blurred when a high-DPI screen scales it up;
// this one is drawn for each size and device pixel ratio it is asked for.
class WarningIconEngine final : public QIconEngine {
  public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode /*mode*/,
               QIcon::State /*state*/) override {
        const qreal side = std::min(rect.width(), rect.height());
        const QPointF origin = QRectF(rect).center() - QPointF(side / 2, side / 2);
        const auto at = [&](qreal x, qreal y) { return origin + QPointF(x * side, y * side); };

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath triangle;
        triangle.moveTo(at(0.5, 0.07));
        triangle.lineTo(at(0.96, 0.9));
        triangle.lineTo(at(0.04, 0.9));
        triangle.closeSubpath();
        QPen outline(colourFromBgr(kWarningIcon.outline), side * 0.06);
        outline.setJoinStyle(Qt::RoundJoin);
        painter->setPen(outline);
        painter->setBrush(colourFromBgr(kWarningIcon.fill));
        painter->drawPath(triangle);

        QPen bar(colourFromBgr(kWarningIcon.mark), side * 0.11);
        bar.setCapStyle(Qt::RoundCap);
        painter->setPen(bar);
        painter->drawLine(at(0.5, 0.35), at(0.5, 0.6));
        painter->setPen(Qt::NoPen);
        painter->setBrush(colourFromBgr(kWarningIcon.mark));
        painter->drawEllipse(at(0.5, 0.76), side * 0.065, side * 0.065);
        painter->restore();
    }

    // QIconEngine's own leaves the pixels round the triangle as they come.
    [[nodiscard]] QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    [[nodiscard]] QIconEngine* clone() const override { return new WarningIconEngine; }
};

// The focus frame along the inside of `rect`. At a fractional scale a widget's edges fall between
// device pixels; the frame is laid on the device pixels nearest to them, each band a whole number
// of pixels wide.
void paintFocusFrame(QPainter& painter, const QRect& rect) {
    const QTransform toDevice = painter.deviceTransform();
    const QTransform toLogical = toDevice.inverted();
    const QRectF device = toDevice.mapRect(QRectF(rect));
    QRect band(QPoint(qRound(device.left()), qRound(device.top())),
               QPoint(qRound(device.right()) - 1, qRound(device.bottom()) - 1));
    const auto fillRing = [&](int width, QColor colour) {
        for (const QRect& side :
             {QRect(band.left(), band.top(), band.width(), width),
              QRect(band.left(), band.bottom() + 1 - width, band.width(), width),
              QRect(band.left(), band.top(), width, band.height()),
              QRect(band.right() + 1 - width, band.top(), width, band.height())}) {
            painter.fillRect(toLogical.mapRect(QRectF(side)), colour);
        }
        band.adjust(width, width, -width, -width);
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    fillRing(focusFrameWidth(kFocusFrame.outerPixels, toDevice.m11()),
             colourFromBgr(kFocusFrame.outer));
    fillRing(focusFrameWidth(kFocusFrame.innerPixels, toDevice.m11()),
             colourFromBgr(kFocusFrame.inner));
    painter.restore();
}

class Look final : public QProxyStyle {
  public:
    Look() : QProxyStyle(QStringLiteral("Fusion")) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_PushButtonLabel) {
            const auto* label = qstyleoption_cast<const QStyleOptionButton*>(option);
            const auto* own = dynamic_cast<const OwnCaption*>(widget);
            if (label != nullptr && own != nullptr && own->drawCaption(*painter, *label)) return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element == CE_PushButton && option->state.testFlag(State_HasFocus)) {
            paintFocusFrame(*painter, option->rect);
        }
    }

    // Qt keeps an icon's pixmaps in its pixmap cache under the icon's own identity, so a new
    // icon for every warning box's OK button would leave one more entry behind with each box.
    // Each icon is made once and handed out again; a theme icon looks its theme up as it draws.
    [[nodiscard]] QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                                     const QWidget* widget) const override {
        const Qt::LayoutDirection direction = option != nullptr ? option->direction
                                              : widget != nullptr
                                                  ? widget->layoutDirection()
                                                  : QGuiApplication::layoutDirection();
        const auto [made, isNew] = icons_.try_emplace({icon, direction});
        if (isNew) {
            made->second = icon == SP_MessageBoxWarning
                               ? QIcon(new WarningIconEngine)
                               : QProxyStyle::standardIcon(icon, option, widget);
        }
        return made->second;
    }

  private:
    // Some icons point the layout's way (back, forward), so the direction is part of the key.
    mutable std::map<std::pair<StandardPixmap, Qt::LayoutDirection>, QIcon> icons_;
};

}  // namespace

void installLook() { QApplication::setStyle(new Look); }

}  // namespace ui
