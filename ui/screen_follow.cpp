/*
 * Waits until the screens stop changing, then has the window moved only if its frame no longer
 * lies wholly on one monitor. Signals from the application and from each screen restart a single
 * timer. While it runs, moves that come from the window system are passed on as the window's new
 * home; when it fires, the frame is checked and a target screen chosen.
 */
#include "screen_follow.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "policy_timings.hpp"

namespace ui {

namespace {

// A place in the window system's own pixels: Qt keeps a screen's top-left corner in those and
// divides only sizes by the screen's scale, and maps a window's place through its screen.
[[nodiscard]] QRect native(const QRect& place, const QScreen& screen) {
    // With a screen at (1920, 0) and a ratio of 2, a window at (2020, 100) sized 300x200 becomes
    // (2120, 200) sized 600x400.
    const QPoint origin = screen.geometry().topLeft();
    const qreal ratio = screen.devicePixelRatio();
    const QPoint topLeft = origin + (place.topLeft() - origin) * ratio;
    return {topLeft, (QSizeF(place.size()) * ratio).toSize()};
}

[[nodiscard]] QRect nativeScreen(const QScreen& screen) {
    return {screen.geometry().topLeft(),
            (QSizeF(screen.size()) * screen.devicePixelRatio()).toSize()};
}

// Whether `window`'s frame lies wholly on one monitor.
[[nodiscard]] bool whollyOnAMonitor(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    // Without a native window or a screen there is no place to judge, so the answer is the one
    // that leaves the window alone.
    if (handle == nullptr || handle->screen() == nullptr) return true;
    const QRect frame = native(handle->frameGeometry(), *handle->screen());
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::ranges::any_of(
        screens, [&frame](const QScreen* screen) { return nativeScreen(*screen).contains(frame); });
}

}  // namespace

ScreenFollow::ScreenFollow(QWidget& window, std::function<void(QScreen&)> centreOn,
                           std::function<void(QPoint)> setHome)
    : QObject(&window),
      window_(window),
      centreOn_(std::move(centreOn)),
      setHome_(std::move(setHome)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kPolicyTimings.screensSettle);
    connect(&settle_, &QTimer::timeout, this, &ScreenFollow::settled);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        screensChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenFollow::screensChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &ScreenFollow::screensChanged);
    // Screens already present send no screenAdded, so they are watched from here.
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    // Before the window's policy sees the moves, which it would undo.
    window.installEventFilter(this);
}

bool ScreenFollow::eventFilter(QObject* /*watched*/, QEvent* event) {
    // A move() made by the program is not spontaneous and so never becomes the home through this
    // path.
    if (event->type() == QEvent::Move && event->spontaneous() && settle_.isActive()) {
        setHome_(static_cast<const QMoveEvent*>(event)->pos());
    }
    return false;
}

void ScreenFollow::watch(QScreen* screen) const {
    connect(screen, &QScreen::geometryChanged, this, &ScreenFollow::screensChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenFollow::screensChanged);
}

void ScreenFollow::screensChanged() {
    // Each change starts the 400 ms again: changes at 0, 200 and 500 ms settle at 900 ms.
    if (window_.isVisible()) settle_.start();
}

void ScreenFollow::settled() {
    // Checked again, as the window may have been hidden while the timer ran.
    if (!window_.isVisible() || whollyOnAMonitor(window_)) return;
    // Null where the pointer is on no screen, as in a gap between monitors of unequal size.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    centreOn_(screen != nullptr ? *screen : *QGuiApplication::primaryScreen());
}

}  // namespace ui
