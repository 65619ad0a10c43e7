#include "window_policy.hpp"

#include <QApplication>
#include <QDialog>
#include <QMoveEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <utility>

#include "modal_guard.hpp"
#include "x11/state_notes_filter.hpp"

namespace ui {

namespace {

// The states a window manager may put a window in against its hints, out of which it comes back.
constexpr Qt::WindowStates kAwayStates =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

}  // namespace

KeepsWindowInPlace::KeepsWindowInPlace(QWidget& window, Home home, x11::Offer offer,
                                       std::function<bool()> maximisedMeansTiled)
    : QObject(&window),
      window_(window),
      homeKind_(home),
      offer_(offer),
      maximisedMeansTiled_(std::move(maximisedMeansTiled)) {
    movesSettled_.setSingleShot(true);
    movesSettled_.setInterval(kPolicyTimings.movesSettle);
    connect(&movesSettled_, &QTimer::timeout, this, &KeepsWindowInPlace::goBackHome);
    window.installEventFilter(this);
    if (home == Home::Stays) {
        x11::leaveOutOwnStateNotes(window);
        focusRequest_ = x11::stampShows(window);
    }
}

void KeepsWindowInPlace::centreOn(QScreen& screen) {
    window_.setScreen(&screen);
    window_.move(screen.availableGeometry().center() - window_.rect().center());
}

void KeepsWindowInPlace::setHome(QPoint framePosition) {
    home_ = framePosition;
    lastReturnHome_.invalidate();
    movesSettled_.stop();
}

bool KeepsWindowInPlace::eventFilter(QObject* /*watched*/, QEvent* event) {
    const bool staysHome = homeKind_ == Home::Stays;
    switch (event->type()) {
        case QEvent::Show:
            x11::offer(window_, offer_);
            // The program's showing, not the window system's when the window comes back from
            // being minimised: whether it takes the focus then is comeBack()'s to decide.
            activateOnFirstPaint_ = staysHome && !event->spontaneous();
            break;
        case QEvent::Paint:
            // The window asks to be activated once its first frame is on its way: openbox
            // would not focus a new window that stays out of the taskbar, and no window would
            // have the focus without a window manager. Qt would ask at the map, and wait for
            // the server before the first paint. On X11 the request is void once anything
            // else took the focus after the window was shown: the user may have gone on to
            // another program while the frame was drawn.
            if (activateOnFirstPaint_) {
                activateOnFirstPaint_ = false;
                QTimer::singleShot(0, this, [this] {
                    if (focusRequest_ != nullptr) {
                        x11::ask(*focusRequest_);
                    } else {
                        window_.activateWindow();
                    }
                });
            }
            break;
        case QEvent::Move:
            if (staysHome) noteMove(*static_cast<QMoveEvent*>(event));
            break;
        case QEvent::Resize:
            if (event->spontaneous()) resizeBackOnce();
            break;
        case QEvent::WindowStateChange:
            resizeBackOnce();
            if (away()) {
                const auto& change = *static_cast<QWindowStateChangeEvent*>(event);
                if ((change.oldState() & kAwayStates) == 0) focusedWhenSentAway_ = hasTheFocus();
                // After Qt has taken in the new state, which it does once this event is handled.
                QMetaObject::invokeMethod(this, &KeepsWindowInPlace::comeBack,
                                          Qt::QueuedConnection);
            } else if (staysHome && window_.pos() != home_ && !leftATile(event)) {
                // Back from a full screen or a maximised window where the window manager left
                // it: at home at once, not as a move it might insist on.
                window_.windowHandle()->setFramePosition(home_);
            }
            break;
        default:
            break;
    }
    return false;
}

// A window manager that gave the state back before its own geometry (icewm, under load) or
// forgot the size (fluxbox) resizes the window after it came back: once, whether Qt hears of
// the size before the state or after it.
void KeepsWindowInPlace::resizeBackOnce() {
    if (resizeBack_ && !away() && fixedSize() && window_.size() != window_.minimumSize()) {
        resizeBack_ = false;
        window_.resize(window_.minimumSize());
    }
}

bool KeepsWindowInPlace::away() const { return (window_.windowState() & kAwayStates) != 0; }

bool KeepsWindowInPlace::fixedSize() const {
    return window_.minimumSize() == window_.maximumSize();
}

// A tiling window manager's tile, where the window manager decides where the window stands
// and how large it is: laid out at a size not its own in no state it comes back from (i3), or
// maximised by a window manager that marks its tiles so (sway's, through XWayland). A move home
// or a resize from the tile would carry the tile's place or size, and sway, asked while it is
// still making the tile, gives the window back its floating place and size within the tile.
bool KeepsWindowInPlace::tiled() const {
    if (!fixedSize()) return false;
    if ((window_.windowState() & kAwayStates) == Qt::WindowMaximized) {
        return maximisedMeansTiled_();
    }
    return !away() && window_.size() != window_.minimumSize();
}

// Floated again out of a tile the window manager called maximised: it puts the window back
// where it floated, at its own size, itself.
bool KeepsWindowInPlace::leftATile(const QEvent* event) const {
    const auto& change = *static_cast<const QWindowStateChangeEvent*>(event);
    return fixedSize() && (change.oldState() & kAwayStates) == Qt::WindowMaximized &&
           maximisedMeansTiled_();
}

// The window, or the modal window open over it, is the one the user works in.
bool KeepsWindowInPlace::hasTheFocus() const {
    const QWidget* modal = QApplication::activeModalWidget();
    return window_.isActiveWindow() || (modal != nullptr && modal->isActiveWindow());
}

// The program's own moves come as events Qt sends itself, and set the window's home; the
// window system's come as spontaneous events.
void KeepsWindowInPlace::noteMove(const QMoveEvent& event) {
    if (!event.spontaneous()) {
        setHome(event.pos());
        return;
    }
    if (event.pos() == home_) {
        movesSettled_.stop();
    } else if (window_.isVisible()) {
        movesSettled_.start();
    }
}

// Once: where the window manager moves the window away again right after it went back, the
// window stays where it put it rather than being fought over. Not from a tile: the request
// would carry the tile's size, and a window manager that floats the window again before the
// request comes (i3, at the user's second toggle) gives it that size as a floating window.
void KeepsWindowInPlace::goBackHome() {
    if (window_.pos() == home_ || tiled()) return;
    if (lastReturnHome_.isValid() &&
        !lastReturnHome_.hasExpired(kPolicyTimings.moveInsisted.count())) {
        home_ = window_.pos();
        return;
    }
    lastReturnHome_.start();
    window_.windowHandle()->setFramePosition(home_);
}

void KeepsWindowInPlace::comeBack() {
    if (!away() || !window_.isVisible() || tiled()) return;
    if (lastComeBack_.isValid() &&
        !lastComeBack_.hasExpired(kPolicyTimings.stateInsisted.count())) {
        return;
    }
    lastComeBack_.start();
    if (!focusedWhenSentAway_ && (window_.windowState() & Qt::WindowMinimized) != 0) {
        x11::mapWithoutFocus(window_);
    }
    window_.setWindowState(window_.windowState() & ~kAwayStates);
    // Its own size too, which a window manager that resized it against its size hints may not
    // give back with the state.
    if (fixedSize()) {
        window_.resize(window_.minimumSize());
        resizeBack_ = true;
    }
    // Not from a program the user went on working in.
    if (!focusedWhenSentAway_) return;
    QWidget* modal = QApplication::activeModalWidget();
    (modal != nullptr ? modal : &window_)->activateWindow();
}

QScreen& workScreen(std::optional<QPoint> pointer) {
    if (pointer) {
        for (QScreen* screen : QGuiApplication::screens()) {
            // Qt keeps a screen's top-left corner in the window system's pixels and divides
            // only its size by the screen's scale.
            const QRect place = screen->geometry();
            const QPointF inside = *pointer - place.topLeft();
            const QSizeF size = QSizeF(place.size()) * screen->devicePixelRatio();
            if (inside.x() >= 0 && inside.y() >= 0 && inside.x() < size.width() &&
                inside.y() < size.height()) {
                return *screen;
            }
        }
    }
    return *QGuiApplication::primaryScreen();
}

void keepOnScreen(QDialog& dialog) {
    new KeepsWindowInPlace(dialog, KeepsWindowInPlace::Home::Movable, x11::Offer::MovingAndClosing);
}

void execFromFocus(QDialog& dialog) {
    const QPointer<QWidget> opener = QApplication::focusWidget();
    runModal(dialog);
    if (opener == nullptr) return;
    opener->window()->activateWindow();
    opener->setFocus(Qt::OtherFocusReason);
}

}  // namespace ui
