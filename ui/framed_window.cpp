#include "framed_window.hpp"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "layout.hpp"
#include "window_timings.hpp"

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

// The X connection where the program runs on X11; the offscreen platform offers the
// interface too, without one.
[[nodiscard]] xcb_connection_t* x11Connection() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || x11 == nullptr) return nullptr;
    return x11->connection();
}

// Atoms interned at once: every request goes out together, and each reply is collected where
// it is first needed, so that all of them cost the program one round trip to the X server at
// most, and none where it has other work to do meanwhile.
class X11Atoms {
  public:
    X11Atoms(xcb_connection_t* connection, std::span<const std::string_view> names)
        : connection_(connection), atoms_(names.size()) {
        cookies_.reserve(names.size());
        for (const std::string_view name : names) {
            cookies_.push_back(xcb_intern_atom(
                connection, 0, static_cast<std::uint16_t>(name.size()), name.data()));
        }
        xcb_flush(connection);
    }
    X11Atoms(const X11Atoms&) = delete;
    X11Atoms& operator=(const X11Atoms&) = delete;
    X11Atoms(X11Atoms&&) = delete;
    X11Atoms& operator=(X11Atoms&&) = delete;
    // The replies nobody asked for are collected, not discarded: by the time a window goes,
    // it has been shown and they are in. (xcb_discard_reply ends in a tail call to unlock its
    // mutex, which ThreadSanitizer then takes for an unlock by this code of a mutex it never
    // saw locked.)
    ~X11Atoms() {
        for (std::size_t i = 0; i < cookies_.size(); ++i) static_cast<void>((*this)[i]);
    }

    // The atom of names[index], XCB_ATOM_NONE where the server gave none.
    [[nodiscard]] xcb_atom_t operator[](std::size_t index) {
        if (!atoms_.at(index)) {
            xcb_intern_atom_reply_t* reply =
                xcb_intern_atom_reply(connection_, cookies_[index], nullptr);
            atoms_[index] = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
            free(reply);
        }
        return *atoms_[index];
    }

  private:
    xcb_connection_t* connection_;
    std::vector<xcb_intern_atom_cookie_t> cookies_;
    std::vector<std::optional<xcb_atom_t>> atoms_;
};

// What the program's windows write for the window manager beyond what Qt writes, and read
// of what it writes, in the order of kWindowAtomNames.
enum WindowAtom : std::size_t {
    kNetWmName,
    kUtf8String,
    kNetWmState,
    kSkipTaskbar,
    kMotifHints,
    kStartupId,
    kFrameExtents,
    kWindowAtomCount
};
constexpr std::array<std::string_view, kWindowAtomCount> kWindowAtomNames{
    "_NET_WM_NAME",    "UTF8_STRING",     "_NET_WM_STATE",      "_NET_WM_STATE_SKIP_TASKBAR",
    "_MOTIF_WM_HINTS", "_NET_STARTUP_ID", "_NET_FRAME_EXTENTS",
};
static_assert(std::ranges::none_of(kWindowAtomNames, &std::string_view::empty),
              "a name for every atom");

// A window's atoms on X11 (nothing elsewhere), asked for by the first helper that needs them,
// before the native window exists where it can be: the replies then come while Qt creates it.
class WindowAtoms final : public QObject {
  public:
    [[nodiscard]] static std::optional<X11Atoms>& of(QWidget& window) {
        for (QObject* child : window.children()) {
            if (auto* held = dynamic_cast<WindowAtoms*>(child)) return held->atoms_;
        }
        return (new WindowAtoms(window))->atoms_;
    }

  private:
    explicit WindowAtoms(QWidget& window) : QObject(&window) {
        if (xcb_connection_t* connection = x11Connection()) {
            atoms_.emplace(connection, kWindowAtomNames);
        }
    }

    std::optional<X11Atoms> atoms_;
};

void offerOnlyClosing(QWidget& window);
void offerOnlyMovingAndClosing(QWidget& window);

// The states a window manager may put a window in against its hints, out of which it comes back.
constexpr Qt::WindowStates kAwayStates =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// What the window manager is told a window offers (the Motif hints, written as it is shown),
// and the window's normal state taken back where a window manager minimises, maximises or
// fills the screen with it all the same (a pager's request, its window menu): the window the
// user was working in, the open modal one or else this one, is active again with its focus
// where it was. A window manager that does it again right after the window came back, far
// sooner than a person could ask twice, keeps its way, and nobody fights.
class StaysOnScreen final : public QObject {
  public:
    StaysOnScreen(QWidget& window, void (*offer)(QWidget&))
        : QObject(&window), window_(window), offer_(offer) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            offer_(window_);
        } else if ((event->type() == QEvent::WindowStateChange ||
                    (event->type() == QEvent::Resize && event->spontaneous())) &&
                   resizeBack_ && !away() && fixedSize() &&
                   window_.size() != window_.minimumSize()) {
            // A window manager that gave the state back before its own geometry (icewm, under
            // load) or forgot the size (fluxbox) resizes the window after it came back: once,
            // whether Qt hears of the size before the state or after it.
            resizeBack_ = false;
            window_.resize(window_.minimumSize());
        } else if (event->type() == QEvent::WindowStateChange && away()) {
            // After Qt has taken in the new state, which it does once this event is handled.
            QMetaObject::invokeMethod(this, &StaysOnScreen::comeBack, Qt::QueuedConnection);
        }
        return false;
    }

  private:
    [[nodiscard]] bool away() const { return (window_.windowState() & kAwayStates) != 0; }
    [[nodiscard]] bool fixedSize() const { return window_.minimumSize() == window_.maximumSize(); }

    void comeBack() {
        if (!away() || !window_.isVisible()) return;
        if (lastReturn_.isValid() &&
            !lastReturn_.hasExpired(kWindowTimings.stateInsistMilliseconds)) {
            return;
        }
        lastReturn_.start();
        window_.setWindowState(window_.windowState() & ~kAwayStates);
        // Its own size too, which a window manager that resized it against its size hints
        // may not give back with the state.
        if (fixedSize()) {
            window_.resize(window_.minimumSize());
            resizeBack_ = true;
        }
        QWidget* modal = QApplication::activeModalWidget();
        (modal != nullptr ? modal : &window_)->activateWindow();
    }

    QWidget& window_;
    void (*offer_)(QWidget&);
    QElapsedTimer lastReturn_;
    bool resizeBack_ = false;
};

// What the window manager is told and asked for a window made by frameWindow, and the keys
// that press its focused button.
class DesktopManners final : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit DesktopManners(QWidget& window) : QObject(&window), window_(window) {
        backHome_.setSingleShot(true);
        backHome_.setInterval(kWindowTimings.moveSettleMilliseconds);
        connect(&backHome_, &QTimer::timeout, this, &DesktopManners::goBackHome);
        window.installEventFilter(this);
        if (atoms_) QCoreApplication::instance()->installNativeEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
                activateOnFirstPaint_ = true;
                break;
            case QEvent::Paint:
                // The window asks to be activated once its first frame is on its way
                // (_NET_ACTIVE_WINDOW with the time of the last event Qt saw, or the input
                // focus itself without a window manager): openbox would not focus a new window
                // that stays out of the taskbar, and no window would have the focus without
                // one. Qt would ask at the map, and wait for the server before the first paint.
                if (activateOnFirstPaint_) {
                    activateOnFirstPaint_ = false;
                    QTimer::singleShot(0, this, [this] { window_.activateWindow(); });
                }
                break;
            case QEvent::Move:
                noteMove(*static_cast<QMoveEvent*>(event));
                break;
            case QEvent::WindowStateChange:
                // Back from a full screen or a maximised window where the window manager
                // left it: at home at once, not as a move it might insist on.
                if ((window_.windowState() & kAwayStates) == 0 && window_.pos() != home_) {
                    window_.windowHandle()->setFramePosition(home_);
                }
                break;
            case QEvent::KeyPress:
                return pressFocusedButton(*static_cast<QKeyEvent*>(event));
            default:
                break;
        }
        return false;
    }

  private:
    // The program's own moves come as events Qt sends itself, and set the window's home;
    // the window system's come as spontaneous events.
    void noteMove(const QMoveEvent& event) {
        if (!event.spontaneous()) {
            home_ = event.pos();
            lastReturn_.invalidate();
            return;
        }
        if (event.pos() == home_) {
            backHome_.stop();
        } else if (window_.isVisible()) {
            backHome_.start();
        }
    }

    // Once: where the window manager moves the window away again right after it went back,
    // the window stays where it put it rather than being fought over.
    void goBackHome() {
        if (window_.pos() == home_) return;
        if (lastReturn_.isValid() &&
            !lastReturn_.hasExpired(kWindowTimings.moveInsistMilliseconds)) {
            home_ = window_.pos();
            return;
        }
        lastReturn_.start();
        window_.windowHandle()->setFramePosition(home_);
    }

    // Enter and keypad Enter press the focused button as Space does, once per press, with any
    // modifier, as Qt's message box does; the buttons are no default buttons, so Qt leaves
    // these keys to their window.
    bool pressFocusedButton(const QKeyEvent& key) {
        if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
        auto* button = qobject_cast<QPushButton*>(window_.focusWidget());
        if (button == nullptr) return false;
        if (!key.isAutoRepeat()) button->click();
        return true;
    }

    // Qt reads _NET_WM_STATE back at every change of it, waiting for the server each time,
    // for the states it follows: minimised, maximised, full screen. Until the window is first
    // mapped it holds what the program and Qt wrote, and what a window manager sets as it takes
    // the window on, which is none of those for a window of fixed size; those reads are left out.
    bool nativeEventFilter(const QByteArray& eventType, void* message,
                           qintptr* /*result*/) override {
        if (mapped_ || eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const auto window = static_cast<xcb_window_t>(window_.internalWinId());
        switch (event->response_type & 0x7FU) {
            case XCB_MAP_NOTIFY:
                mapped_ = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == window;
                return false;
            case XCB_PROPERTY_NOTIFY: {
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                return change->window == window && change->atom == (*atoms_)[kNetWmState];
            }
            default:
                return false;
        }
    }

    QWidget& window_;
    QPoint home_;
    QElapsedTimer lastReturn_;
    QTimer backHome_;
    bool activateOnFirstPaint_ = false;
    std::optional<X11Atoms>& atoms_ = WindowAtoms::of(window_);
    bool mapped_ = false;
};

// Before the native window exists: made on one screen and moved to another before it is shown,
// the window is reported at its frame's origin for a moment under openbox, and the move back
// would go through the wrong screen's scale.
void centreOn(QWidget& window, QScreen& screen) {
    window.setScreen(&screen);
    window.move(screen.availableGeometry().center() - window.rect().center());
}

}  // namespace

PictureArea* frameWindow(QWidget& window, const calc::TwipsRect& client,
                         const DecodedPicture& picture, QScreen* screen) {
    const QRect area = toPixels(client);
    new DesktopManners(window);
    new StaysOnScreen(window, offerOnlyClosing);
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setWindowTitle(QString());
    window.setFixedSize(
        area.size().grownBy({kBorderPixels, kBorderPixels, kBorderPixels, kBorderPixels}));
    auto* pictureArea = new PictureArea(picture, &window);
    pictureArea->setGeometry(area.translated(kBorderPixels, kBorderPixels));
    centreOn(window, screen != nullptr ? *screen : *QGuiApplication::primaryScreen());
    return pictureArea;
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

void execFromFocus(QDialog& dialog) {
    const QPointer<QWidget> opener = QApplication::focusWidget();
    dialog.exec();
    if (opener == nullptr) return;
    opener->window()->activateWindow();
    opener->setFocus(Qt::OtherFocusReason);
}

// The whole window in the border's colour, the client area's picture over it: at a
// fractional scale the border's edges fall between device pixels, and a one-pixel line would
// leave the pixels between it and the picture in the window's light background colour.
void paintBorder(QWidget& window) {
    QPainter painter(&window);
    painter.fillRect(window.rect(), window.palette().color(QPalette::Shadow));
}

namespace {

// A top-level's native window where the program runs on X11: what the window manager reads
// that Qt does not write, or writes otherwise.
struct X11Window {
    xcb_connection_t* connection;
    xcb_window_t window;
    X11Atoms& atoms;

    [[nodiscard]] xcb_atom_t atom(WindowAtom which) const { return atoms[which]; }

    // The 32-bit items of the window's `property`, none where it has none of `type`.
    [[nodiscard]] std::vector<std::uint32_t> items(xcb_atom_t property, xcb_atom_t type) const {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, type, 0, 32), nullptr);
        if (reply == nullptr) return {};
        std::vector<std::uint32_t> found;
        if (reply->format == 32 && reply->type == type) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            found.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        return found;
    }

    // `count` items of `format` bits each. Sent with the program's next flush (Qt's, at the
    // latest when it maps the window), so that the window's properties go to the server together.
    void setProperty(xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::uint32_t count,
                     const void* data, std::uint8_t mode = XCB_PROP_MODE_REPLACE) const {
        xcb_change_property(connection, mode, window, property, type, format, count, data);
    }
};

std::optional<X11Window> nativeX11Window(QWidget& window) {
    std::optional<X11Atoms>& atoms = WindowAtoms::of(window);
    if (!atoms) return std::nullopt;
    return X11Window{x11Connection(), static_cast<xcb_window_t>(window.winId()), *atoms};
}

// The Motif hints' functions and decorations the window manager may offer; Qt writes the
// hints when it creates the window, offering every function.
void offerOnly(QWidget& window, std::uint32_t functions, std::uint32_t decorations) {
    const auto x11 = nativeX11Window(window);
    if (!x11) return;
    constexpr std::uint32_t kFunctionsAndDecorations = 1U | 2U;
    const std::array<std::uint32_t, 5> hints{kFunctionsAndDecorations, functions, decorations, 0,
                                             0};
    const xcb_atom_t motif = x11->atom(kMotifHints);
    x11->setProperty(motif, motif, 32, hints.size(), hints.data());
}

constexpr std::uint32_t kMoveFunction = 4U;
constexpr std::uint32_t kCloseFunction = 32U;

// No moving, resizing, minimising or maximising, and no decorations.
void offerOnlyClosing(QWidget& window) { offerOnly(window, kCloseFunction, 0); }

// A message box's frame, with a title and its window menu but no buttons to minimise or
// maximise it, and no edges to resize it by.
void offerOnlyMovingAndClosing(QWidget& window) {
    constexpr std::uint32_t kBorder = 2U;
    constexpr std::uint32_t kTitle = 8U;
    constexpr std::uint32_t kMenu = 16U;
    offerOnly(window, kMoveFunction | kCloseFunction, kBorder | kTitle | kMenu);
}

}  // namespace

// Qt falls back to the program's name for an empty title; the windows want none at all.
void setEmptyNativeTitle(QWidget& window) {
    const auto x11 = nativeX11Window(window);
    if (!x11) return;
    x11->setProperty(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    x11->setProperty(x11->atom(kNetWmName), x11->atom(kUtf8String), 8, 0, nullptr);
}

// Qt merges its own states into _NET_WM_STATE when it maps the window, so this one stays.
void keepOutOfTaskbar(QWidget& window) {
    const auto x11 = nativeX11Window(window);
    if (!x11) return;
    const xcb_atom_t skipTaskbar = x11->atom(kSkipTaskbar);
    x11->setProperty(x11->atom(kNetWmState), XCB_ATOM_ATOM, 32, 1, &skipTaskbar,
                     XCB_PROP_MODE_APPEND);
}

void tellLaunch(QWidget& window, const QByteArray& startupId) {
    const auto x11 = nativeX11Window(window);
    if (!x11 || startupId.isEmpty()) return;
    x11->setProperty(x11->atom(kStartupId), x11->atom(kUtf8String), 8,
                     static_cast<std::uint32_t>(startupId.size()), startupId.constData());
}

namespace {

// Qt places a dialog over its parent before the message box has its final size, and guesses
// the window manager's frame from the size of the window the dialog was put in, which kwin
// sets only after the dialog is first shown. The frame is taken from what the window manager
// says it adds (_NET_FRAME_EXTENTS) instead: the frame's centre goes on the parent's frame's
// centre with the final size before the dialog is mapped, when it is first shown, and each
// time the window manager tells of a new frame.
class CentresOverParent final : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit CentresOverParent(QWidget& dialog) : QObject(&dialog), dialog_(dialog) {
        dialog.installEventFilter(this);
        // Asked for now, so that the replies are there by the time the box is shown.
        static_cast<void>(WindowAtoms::of(dialog));
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWindow* window = dialog_.windowHandle();
        if (watched == &dialog_ && event->type() == QEvent::Show) {
            watchFrame();
            window->installEventFilter(this);
        } else if (watched == &dialog_ && event->type() == QEvent::Resize) {
            // Not while a window manager has resized it (maximised it all the same): again once
            // it is back at its own size.
            if (!event->spontaneous() || dialog_.size() == dialog_.minimumSize()) centre();
        } else if (watched == window && event->type() == QEvent::Expose && window->isExposed()) {
            centre();
            window->removeEventFilter(this);
        }
        return false;
    }

    // The X events come here before Qt handles them, on the one thread.
    bool nativeEventFilter(const QByteArray& eventType, void* message,
                           qintptr* /*result*/) override {
        if (!x11_ || eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7fU) != XCB_PROPERTY_NOTIFY) return false;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window == x11_->window && change->atom == frameExtents_) {
            readFrame();
            centre();
        }
        return false;
    }

  private:
    // Where the program runs on X11, the window manager's frame is read each time it says it
    // changed; no window manager, no frame.
    void watchFrame() {
        const std::optional<X11Window> found = nativeX11Window(dialog_);
        if (!found) return;
        x11_.emplace(*found);
        frameExtents_ = x11_->atom(kFrameExtents);
        QCoreApplication::instance()->installNativeEventFilter(this);
        readFrame();
    }

    // Left, right, top and bottom, in the screen's pixels.
    void readFrame() {
        const std::vector<std::uint32_t> sides = x11_->items(frameExtents_, XCB_ATOM_CARDINAL);
        if (sides.size() != 4) return;
        const qreal ratio = dialog_.devicePixelRatioF();
        const auto scaled = [ratio](std::uint32_t side) { return qRound(side / ratio); };
        frame_ = QMargins(scaled(sides[0]), scaled(sides[2]), scaled(sides[1]), scaled(sides[3]));
    }

    void centre() {
        const QWidget* parent = dialog_.parentWidget();
        QWindow* window = dialog_.windowHandle();
        if (parent == nullptr || window == nullptr) return;
        // Placed through its parent's monitor: a dialog that Qt still takes to be on another
        // one (the primary, where it made it) would have its place mapped through that
        // monitor's origin and scale.
        QScreen* screen = parent->window()->windowHandle()->screen();
        if (window->screen() != screen) window->setScreen(screen);
        const QRect frame(QPoint(), dialog_.size().grownBy(frame_));
        window->setFramePosition(parent->window()->windowHandle()->frameGeometry().center() -
                                 frame.center());
    }

    QWidget& dialog_;
    std::optional<X11Window> x11_;
    xcb_atom_t frameExtents_ = XCB_ATOM_NONE;
    QMargins frame_;
};

}  // namespace

void centreOverParent(QDialog& dialog) { new CentresOverParent(dialog); }

void keepOnScreen(QDialog& dialog) { new StaysOnScreen(dialog, offerOnlyMovingAndClosing); }

}  // namespace ui
