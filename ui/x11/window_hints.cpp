#include "x11/window_hints.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <string_view>

#include "x11/connection.hpp"

namespace ui::x11 {

namespace {

// WM_HINTS' flags and the input field, the first two of its nine items.
void setInputHint(xcb_connection_t* connection, xcb_window_t window,
                  std::vector<std::uint32_t> hints, bool input) {
    constexpr std::uint32_t kInputHint = 1U;
    hints.resize(std::max<std::size_t>(hints.size(), 9));
    hints[0] |= kInputHint;
    hints[1] = input ? 1U : 0U;
    setProperty(connection, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                static_cast<std::uint32_t>(hints.size()), hints.data());
}

}  // namespace

class FocusRequest final : public QObject, public QAbstractNativeEventFilter {
  public:
    FocusRequest(QWidget& window, ConnectionData& x11)
        : QObject(&window), window_(window), x11_(x11) {
        window.installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    void ask() {
        if (offers_) {
            const std::vector<std::uint32_t>& offered = offers_->read();
            managed_ =
                std::ranges::find(offered, x11_.atom(Atom::NetActiveWindow)) != offered.end();
            offers_.reset();
        }
        if (native_ == XCB_WINDOW_NONE) return;
        if (managed_) {
            constexpr std::uint32_t kFromProgram = 1;
            tellWindowManager(x11_.connection(), native_, x11_.atom(Atom::NetActiveWindow),
                              {kFromProgram, shown_, XCB_WINDOW_NONE, 0, 0});
        } else {
            xcb_set_input_focus(x11_.connection(), XCB_INPUT_FOCUS_PARENT, native_, shown_);
        }
        xcb_flush(x11_.connection());
    }

  protected:
    // Before the map, which Qt sends right after this event: a note of no items, which the
    // server stamps with its time. The window manager's offers are asked for here, once, so
    // that their answer comes with that of Qt's own wait for the server after the map.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            native_ = nativeWindow(window_);
            if (!offersAsked_) {
                offersAsked_ = true;
                offers_.emplace(x11_.connection(), rootWindow(x11_.connection()),
                                x11_.atom(Atom::NetSupported), XCB_ATOM_ATOM);
            }
            const xcb_atom_t stamp = x11_.atom(Atom::ShownStamp);
            x11::setProperty(x11_.connection(), native_, stamp, stamp, 32, 0, nullptr,
                             XCB_PROP_MODE_APPEND);
        }
        return false;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message,
                           qintptr* /*result*/) override {
        if (native_ == XCB_WINDOW_NONE || eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7FU) != XCB_PROPERTY_NOTIFY) return false;
        const auto& note = *reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (note.window == native_ && note.atom == x11_.atom(Atom::ShownStamp)) {
            shown_ = note.time;
        }
        return false;
    }

  private:
    QWidget& window_;
    ConnectionData& x11_;
    std::optional<PropertyItems> offers_;
    xcb_window_t native_ = XCB_WINDOW_NONE;
    // Until the note comes, the server's time as it takes the request, as any request without
    // one.
    xcb_timestamp_t shown_ = XCB_TIME_CURRENT_TIME;
    bool offersAsked_ = false;
    bool managed_ = false;
};

FocusRequest* stampShows(QWidget& window) {
    ConnectionData* x11 = qtConnection();
    return x11 != nullptr ? new FocusRequest(window, *x11) : nullptr;
}

void ask(FocusRequest& request) { request.ask(); }

void prepareAtoms() { static_cast<void>(qtConnection()); }

void offer(QWidget& window, Offer what) {
    ConnectionData* x11 = qtConnection();
    if (x11 == nullptr) return;
    constexpr std::uint32_t kFunctionsAndDecorations = 1U | 2U;
    constexpr std::uint32_t kMove = 4U;
    constexpr std::uint32_t kClose = 32U;
    constexpr std::uint32_t kBorder = 2U;
    constexpr std::uint32_t kTitle = 8U;
    constexpr std::uint32_t kMenu = 16U;
    const std::array<std::uint32_t, 5> hints =
        what == Offer::Closing
            ? std::array<std::uint32_t, 5>{kFunctionsAndDecorations, kClose, 0, 0, 0}
            : std::array<std::uint32_t, 5>{kFunctionsAndDecorations, kMove | kClose,
                                           kBorder | kTitle | kMenu, 0, 0};
    const xcb_atom_t motif = x11->atom(Atom::MotifHints);
    setProperty(x11->connection(), nativeWindow(window), motif, motif, 32, hints.size(),
                hints.data());
}

void setEmptyNativeTitle(QWidget& window) {
    ConnectionData* x11 = qtConnection();
    if (x11 == nullptr) return;
    const xcb_window_t native = nativeWindow(window);
    setProperty(x11->connection(), native, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    setProperty(x11->connection(), native, x11->atom(Atom::NetWmName), x11->atom(Atom::Utf8String),
                8, 0, nullptr);
}

// Qt merges its own states into _NET_WM_STATE when it maps the window, so this one stays.
void keepOutOfTaskbar(QWidget& window) {
    ConnectionData* x11 = qtConnection();
    if (x11 == nullptr) return;
    const xcb_window_t native = nativeWindow(window);
    const xcb_atom_t skipTaskbar = x11->atom(Atom::SkipTaskbar);
    x11->noteStateWrite(
        native, setProperty(x11->connection(), native, x11->atom(Atom::NetWmState), XCB_ATOM_ATOM,
                            32, 1, &skipTaskbar, XCB_PROP_MODE_APPEND));
}

bool maximisedMeansTiled() {
    // The name its check window carries; it sets no other mark of a tiling window manager.
    static constexpr std::string_view kTilesAsMaximised = "wlroots wm";
    ConnectionData* x11 = qtConnection();
    if (x11 == nullptr) return false;
    xcb_connection_t* connection = x11->connection();
    PropertyItems check(connection, rootWindow(connection), x11->atom(Atom::SupportingWmCheck),
                        XCB_ATOM_WINDOW);
    if (check.read().size() != 1) return false;
    const Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, check.read().front(), x11->atom(Atom::NetWmName),
                         x11->atom(Atom::Utf8String), 0, kTilesAsMaximised.size()),
        nullptr));
    if (name == nullptr || name->format != 8 || name->bytes_after != 0) return false;
    return std::string_view(static_cast<const char*>(xcb_get_property_value(name.get())),
                            static_cast<std::size_t>(xcb_get_property_value_length(name.get()))) ==
           kTilesAsMaximised;
}

void tellLaunch(QWidget& window, const QByteArray& startupId) {
    ConnectionData* x11 = qtConnection();
    if (x11 == nullptr || startupId.isEmpty()) return;
    setProperty(x11->connection(), nativeWindow(window), x11->atom(Atom::StartupId),
                x11->atom(Atom::Utf8String), 8, static_cast<std::uint32_t>(startupId.size()),
                startupId.constData());
}

}  // namespace ui::x11

namespace ui::x11 {

namespace {

// The input hint back once the window manager has mapped the window: it decided on the focus
// as it took the map request, before it mapped the window. At Qt's spontaneous show, right
// behind the program's map request, would be too soon: xfwm4 and openbox read WM_HINTS only
// as they get to its notification, by when it may say yes again.
class InputHintBack final : public QObject, public QAbstractNativeEventFilter {
  public:
    InputHintBack(QWidget& window, ConnectionData& x11, xcb_window_t native)
        : QObject(&window), x11_(x11), native_(native) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

  protected:
    bool nativeEventFilter(const QByteArray& eventType, void* message,
                           qintptr* /*result*/) override {
        if (done_ || eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (event->response_type != XCB_MAP_NOTIFY) return false;  // not one sent by a program
        const auto& mapped = *reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (mapped.window != native_ || mapped.event != native_) return false;
        done_ = true;
        PropertyItems hints(x11_.connection(), native_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
        setInputHint(x11_.connection(), native_, hints.read(), true);
        deleteLater();
        return false;
    }

  private:
    ConnectionData& x11_;
    xcb_window_t native_;
    bool done_ = false;
};

}  // namespace

// A user time of 0 on the window Qt keeps the user's time on, where the window manager takes
// it there; and no input hint until the window is mapped, since openbox gives the focus to a
// window it maps out of the minimised state whatever its user time.
void mapWithoutFocus(QWidget& window) {
    ConnectionData* x11 = qtConnection();
    if (x11 == nullptr) return;
    const xcb_window_t native = nativeWindow(window);
    PropertyItems timeWindow(x11->connection(), native, x11->atom(Atom::UserTimeWindow),
                             XCB_ATOM_WINDOW);
    PropertyItems hints(x11->connection(), native, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
    const std::vector<std::uint32_t>& found = timeWindow.read();
    const std::uint32_t never = 0;
    setProperty(x11->connection(), found.size() == 1 ? found.front() : native,
                x11->atom(Atom::UserTime), XCB_ATOM_CARDINAL, 32, 1, &never);
    setInputHint(x11->connection(), native, hints.read(), false);
    new InputHintBack(window, *x11, native);
}

}  // namespace ui::x11
