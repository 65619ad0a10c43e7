#include "framed_window.hpp"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "layout.hpp"

namespace ui {

PictureArea::PictureArea(const DecodedPicture& picture, QWidget* parent)
    : QWidget(parent), picture_(QPixmap::fromImage(toImage(picture))) {
    setObjectName(QStringLiteral("ClientArea"));
}

void PictureArea::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

PictureArea* frameWindow(QWidget& window, const calc::TwipsRect& client,
                         const DecodedPicture& picture) {
    const QRect area = toPixels(client);
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setWindowTitle(QString());
    window.setFixedSize(
        area.size().grownBy({kBorderPixels, kBorderPixels, kBorderPixels, kBorderPixels}));
    auto* pictureArea = new PictureArea(picture, &window);
    pictureArea->setGeometry(area.translated(kBorderPixels, kBorderPixels));
    const QRect screen = window.screen()->availableGeometry();
    window.move(screen.center() - window.rect().center());
    return pictureArea;
}

void paintBorder(QWidget& window) {
    QPainter painter(&window);
    painter.setPen(window.palette().color(QPalette::Shadow));
    painter.drawRect(window.rect().adjusted(0, 0, -1, -1));
}

namespace {

struct X11Window {
    xcb_connection_t* connection;
    xcb_window_t window;
};

std::optional<X11Window> nativeX11Window(QWidget& window) {
    // The offscreen platform offers the interface too, without a connection.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || x11 == nullptr ||
        x11->connection() == nullptr) {
        return std::nullopt;
    }
    return X11Window{x11->connection(), static_cast<xcb_window_t>(window.winId())};
}

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

}  // namespace

// Qt falls back to the program's name for an empty title; the windows want none at all.
void setEmptyNativeTitle(QWidget& window) {
    const auto x11 = nativeX11Window(window);
    if (!x11) return;
    const xcb_atom_t netWmName = internAtom(x11->connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = internAtom(x11->connection, "UTF8_STRING");
    xcb_change_property(x11->connection, XCB_PROP_MODE_REPLACE, x11->window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_change_property(x11->connection, XCB_PROP_MODE_REPLACE, x11->window, netWmName, utf8, 8, 0,
                        nullptr);
    xcb_flush(x11->connection);
}

// Qt merges its own states into _NET_WM_STATE when it maps the window, so this one stays.
void keepOutOfTaskbar(QWidget& window) {
    const auto x11 = nativeX11Window(window);
    if (!x11) return;
    const xcb_atom_t state = internAtom(x11->connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(x11->connection, "_NET_WM_STATE_SKIP_TASKBAR");
    xcb_change_property(x11->connection, XCB_PROP_MODE_APPEND, x11->window, state, XCB_ATOM_ATOM,
                        32, 1, &skipTaskbar);
    xcb_flush(x11->connection);
}

}  // namespace ui
