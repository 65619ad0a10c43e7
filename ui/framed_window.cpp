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
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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
    ~X11Atoms() {
        for (std::size_t i = 0; i < cookies_.size(); ++i) {
            if (!atoms_[i]) xcb_discard_reply(connection_, cookies_[i].sequence);
        }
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

// What a framed window writes for the window manager beyond what Qt writes, in the order of
// kWindowAtomNames.
enum WindowAtom : std::size_t {
    kNetWmName,
    kUtf8String,
    kNetWmState,
    kSkipTaskbar,
    kMotifHints,
    kStartupId,
};
constexpr std::array<std::string_view, 6> kWindowAtomNames{
    "_NET_WM_NAME",    "UTF8_STRING",     "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR",
    "_MOTIF_WM_HINTS", "_NET_STARTUP_ID",
};

void offerOnlyClosing(QWidget& window);

// What the window manager is told and asked for a window made by frameWindow, and the keys
// that press its focused button.
class DesktopManners final : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit DesktopManners(QWidget& window) : QObject(&window), window_(window) {
        backHome_.setSingleShot(true);
        backHome_.setInterval(kSettleMilliseconds);
        connect(&backHome_, &QTimer::timeout, this, &DesktopManners::goBackHome);
        window.installEventFilter(this);
        // Asked for before the native window exists: the replies come while Qt creates it.
        if (xcb_connection_t* connection = x11Connection()) {
            atoms_.emplace(connection, kWindowAtomNames);
            QCoreApplication::instance()->installNativeEventFilter(this);
        }
    }

    // The window's atoms on X11, nothing elsewhere.
    [[nodiscard]] std::optional<X11Atoms>& atoms() { return atoms_; }

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
                offerOnlyClosing(window_);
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
            case QEvent::KeyPress:
                return pressFocusedButton(*static_cast<QKeyEvent*>(event));
            default:
                break;
        }
        return false;
    }

  private:
    // A window manager that moves the window all the same, against its hints (an Alt+drag
    // it does not refuse), sends many moves; the window goes back once they have settled.
    static constexpr int kSettleMilliseconds = 250;
    // A window manager that moves it away again this soon after it went back insists.
    static constexpr int kInsistMilliseconds = 1000;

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
        if (lastReturn_.isValid() && !lastReturn_.hasExpired(kInsistMilliseconds)) {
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
    std::optional<X11Atoms> atoms_;
    bool mapped_ = false;
};

// Qt places a dialog over its parent before the message box has its final size, and guesses
// the window manager's frame; this puts the frame's centre on the parent's frame's centre,
// once with the final size before the box is mapped and once more when the window manager
// has framed it, where it lets the program move a dialog.
class CentresOverParent final : public QObject {
  public:
    explicit CentresOverParent(QWidget& dialog) : QObject(&dialog), dialog_(dialog) {
        dialog.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWindow* window = dialog_.windowHandle();
        if (watched == &dialog_ && event->type() == QEvent::Show) {
            window->installEventFilter(this);
        } else if (watched == &dialog_ && event->type() == QEvent::Resize) {
            centre();
        } else if (watched == window && event->type() == QEvent::Expose && window->isExposed()) {
            centre();
            if (!window->frameMargins().isNull()) window->removeEventFilter(this);
        }
        return false;
    }

  private:
    void centre() {
        const QWidget* parent = dialog_.parentWidget();
        QWindow* window = dialog_.windowHandle();
        if (parent == nullptr || window == nullptr) return;
        // Before the dialog is shown only the widget knows its size.
        const QRect frame = window->isVisible() ? window->frameGeometry()
                                                : QRect(window->framePosition(), dialog_.size());
        const QPoint place = parent->window()->windowHandle()->frameGeometry().center() -
                             frame.center() + frame.topLeft();
        if (place != frame.topLeft()) window->setFramePosition(place);
    }

    QWidget& dialog_;
};

}  // namespace

PictureArea* frameWindow(QWidget& window, const calc::TwipsRect& client,
                         const DecodedPicture& picture) {
    const QRect area = toPixels(client);
    new DesktopManners(window);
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

void centreOverParent(QDialog& dialog) { new CentresOverParent(dialog); }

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

    // `count` items of `format` bits each. Sent with the program's next flush (Qt's, at the
    // latest when it maps the window), so that the window's properties go to the server together.
    void setProperty(xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::uint32_t count,
                     const void* data, std::uint8_t mode = XCB_PROP_MODE_REPLACE) const {
        xcb_change_property(connection, mode, window, property, type, format, count, data);
    }
};

// Only a window made by frameWindow has one.
std::optional<X11Window> nativeX11Window(QWidget& window) {
    for (QObject* child : window.children()) {
        auto* manners = dynamic_cast<DesktopManners*>(child);
        if (manners == nullptr || !manners->atoms()) continue;
        return X11Window{x11Connection(), static_cast<xcb_window_t>(window.winId()),
                         *manners->atoms()};
    }
    return std::nullopt;
}

// Of the Motif hints' functions only closing: no moving, resizing, minimising or maximising.
// Qt writes the hints when it creates the window, offering every function.
void offerOnlyClosing(QWidget& window) {
    const auto x11 = nativeX11Window(window);
    if (!x11) return;
    constexpr std::uint32_t kFunctionsAndDecorations = 1U | 2U;
    constexpr std::uint32_t kClose = 32U;
    const std::array<std::uint32_t, 5> hints{kFunctionsAndDecorations, kClose, 0, 0, 0};
    const xcb_atom_t motif = x11->atom(kMotifHints);
    x11->setProperty(motif, motif, 32, hints.size(), hints.data());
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

}  // namespace ui
