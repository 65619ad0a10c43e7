#include "framed_window.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

#include "layout.hpp"
#include "screen_follow.hpp"
#include "window_policy.hpp"

namespace ui {

PictureArea::PictureArea(const DecodedPicture& picture, QWidget* parent)
    : QWidget(parent), picture_(QPixmap::fromImage(toImage(picture))) {
    setObjectName(QStringLiteral("ClientArea"));
}

void PictureArea::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

namespace {

// Enter and keypad Enter press the focused button as Space does, once per press, with any
// modifier, as Qt's message box does; the buttons are no default buttons, so Qt leaves these
// keys to their window.
class EnterPressesFocusedButton final : public QObject {
  public:
    explicit EnterPressesFocusedButton(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
        auto* button = qobject_cast<QPushButton*>(window_.focusWidget());
        if (button == nullptr) return false;
        if (!key.isAutoRepeat()) button->click();
        return true;
    }

  private:
    QWidget& window_;
};

}  // namespace

FramedWindow frameWindow(QWidget& window, const calc::TwipsRect& client,
                         const DecodedPicture& picture, QScreen* screen) {
    // The atoms' replies come while Qt makes the native window.
    x11::prepareAtoms();
    const QRect area = toPixels(client);
    new EnterPressesFocusedButton(window);
    auto* keeper =
        new KeepsWindowInPlace(window, KeepsWindowInPlace::Home::Stays, x11::Offer::Closing);
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setWindowTitle(QString());
    window.setFixedSize(
        area.size().grownBy({kBorderPixels, kBorderPixels, kBorderPixels, kBorderPixels}));
    auto* pictureArea = new PictureArea(picture, &window);
    pictureArea->setGeometry(area.translated(kBorderPixels, kBorderPixels));
    keeper->centreOn(screen != nullptr ? *screen : *QGuiApplication::primaryScreen());
    new ScreenFollow(
        window, [keeper](QScreen& onto) { keeper->centreOn(onto); },
        [keeper](QPoint place) { keeper->setHome(place); });
    return {pictureArea, keeper};
}

// The whole window in the border's colour, the client area's picture over it: at a
// fractional scale the border's edges fall between device pixels, and a one-pixel line would
// leave the pixels between it and the picture in the window's light background colour. A
// window made larger than its own size (tiled by a window manager) keeps its bordered picture
// in its top-left corner, with the button face round it.
void paintBorder(QWidget& window) {
    QPainter painter(&window);
    const QRect own(QPoint(), window.minimumSize());
    if (!own.contains(window.rect())) {
        painter.fillRect(window.rect(), window.palette().color(QPalette::Button));
    }
    painter.fillRect(own, window.palette().color(QPalette::Shadow));
}

}  // namespace ui
