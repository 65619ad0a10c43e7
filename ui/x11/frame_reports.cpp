/*
 * Turns X events about one top-level widget into frame sizes handed to a callback, from one of two
 * sources. The constructor asks for the root window's list of supported hints; the first show
 * reads it and settles the source: the published extents, or the geometry of the window's parent.
 * From then on property, reparent, map and configure events drive the measuring, and both routes
 * end in the same scaling step. Until that first show no native window is known and events pass
 * unexamined.
 */
#include "x11/frame_reports.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <cmath>
#include <cstddef>

#include "x11/connection.hpp"

namespace ui::x11 {

namespace {

class FrameReports final : public QObject, public QAbstractNativeEventFilter {
  public:
    // A child of the window, so it is deleted with it, and both filters come off as the base
    // classes are destroyed.
    FrameReports(QWidget& window, ConnectionData& x11, std::function<void(const Frame&)> changed)
        : QObject(&window),
          window_(window),
          x11_(&x11),
          changed_(std::move(changed)),
          offers_(std::in_place, x11.connection(), rootWindow(x11.connection()),
                  x11.atom(Atom::NetSupported), XCB_ATOM_ATOM) {
        window.installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

  protected:
    // Before the map, which Qt sends right after this event.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        // The first show empties offers_, so later shows end here and keep the source once chosen.
        if (event->type() != QEvent::Show || !offers_) return false;
        native_ = nativeWindow(window_);
        const std::vector<std::uint32_t>& offered = offers_->read();
        const auto offers = [&](Atom atom) {
            return std::ranges::find(offered, x11_->atom(atom)) != offered.end();
        };
        // An empty list, as without a window manager, makes this false; with no new parent either,
        // nothing is ever reported.
        publishes_ = offers(Atom::FrameExtents);
        if (offers(Atom::RequestFrameExtents)) {
            tellWindowManager(x11_->connection(), native_, x11_->atom(Atom::RequestFrameExtents),
                              {});
        }
        // `offered` refers into this object, so it may go only after the last lookup.
        offers_.reset();
        return false;
    }

    // The X events come here before Qt handles them, on the one thread.
    bool nativeEventFilter(const QByteArray& eventType, void* message,
                           qintptr* /*result*/) override {
        if (native_ == XCB_WINDOW_NONE || eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent by a client rather than made by the server; it is masked
        // off here and tested again below.
        switch (event->response_type & 0x7FU) {
            case XCB_PROPERTY_NOTIFY: {
                const auto& change = *reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (change.window == native_ && change.atom == x11_->atom(Atom::FrameExtents)) {
                    publishedFrame();
                }
                break;
            }
            case XCB_REPARENT_NOTIFY: {
                const auto& moved = *reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
                if (moved.window == native_) parent_ = moved.parent;
                break;
            }
            // Once the window manager has framed and mapped the window, and each time it
            // places it anew; not for what it sends itself, in the root's coordinates.
            case XCB_MAP_NOTIFY:
            case XCB_CONFIGURE_NOTIFY: {
                // Both kinds are read through the map event's type, which works only while their
                // window fields share an offset.
                static_assert(offsetof(xcb_map_notify_event_t, window) ==
                              offsetof(xcb_configure_notify_event_t, window));
                const auto window = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
                if (window == native_ && !publishes_ && (event->response_type & 0x80U) == 0) {
                    frameOfParent();
                }
                break;
            }
            default:
                break;
        }
        return false;
    }

  private:
    // Left, right, top and bottom, in the screen's pixels.
    void publishedFrame() {
        PropertyItems sides(x11_->connection(), native_, x11_->atom(Atom::FrameExtents),
                            XCB_ATOM_CARDINAL);
        const std::vector<std::uint32_t>& read = sides.read();
        // An absent or deleted property reads as no items, so the last frame reported stands.
        if (read.size() != 4) return;
        // A frame's side is far below what an int holds; anything else is no frame.
        if (std::ranges::any_of(read, [](std::uint32_t side) { return side > 0xFFFFU; })) return;
        const auto side = [&read](std::size_t i) { return static_cast<int>(read[i]); };
        // The property and QMargins differ in order: items 1, 2, 30, 4 become left 1, top 30,
        // right 2, bottom 4.
        report(side(0), side(2), side(1), side(3), Frame::Placed::Frame);
    }

    // The window the window manager put this one in is the frame round it.
    void frameOfParent() {
        xcb_connection_t* connection = x11_->connection();
        if (parent_ == XCB_WINDOW_NONE || parent_ == rootWindow(connection)) return;
        // Both requests are made before either reply is awaited, which costs one round trip
        // instead of two. A window already gone gives a null reply and no report.
        const auto inner = xcb_get_geometry(connection, native_);
        const auto outer = xcb_get_geometry(connection, parent_);
        const Reply<xcb_get_geometry_reply_t> window(
            xcb_get_geometry_reply(connection, inner, nullptr));
        const Reply<xcb_get_geometry_reply_t> frame(
            xcb_get_geometry_reply(connection, outer, nullptr));
        if (window == nullptr || frame == nullptr) return;
        // A position is that of the border's outer corner, so the window's own border counts as
        // frame. With no border, an 800x600 window at 2,28 in an 804x630 parent gives left 2, top
        // 28, right 804-2-800=2 and bottom 630-28-600=2.
        const int left = window->x + window->border_width;
        const int top = window->y + window->border_width;
        const int right = frame->width - left - window->width - window->border_width;
        const int bottom = frame->height - top - window->height - window->border_width;
        // Not while the window manager is still making the frame.
        if (std::min({left, top, right, bottom}) < 0) return;
        report(left, top, right, bottom, Frame::Placed::Window);
    }

    // Rounds to the nearest: 28 screen pixels at a ratio of 1.5 become 19. Nothing is compared
    // with the last report, so the callback can get the same frame again.
    void report(int left, int top, int right, int bottom, Frame::Placed placed) {
        const qreal ratio = window_.devicePixelRatioF();
        const auto scaled = [ratio](int side) {
            return static_cast<int>(std::lround(side / ratio));
        };
        changed_({QMargins(scaled(left), scaled(top), scaled(right), scaled(bottom)), placed});
    }

    QWidget& window_;
    ConnectionData* x11_;
    std::function<void(const Frame&)> changed_;
    std::optional<PropertyItems> offers_;
    xcb_window_t native_ = XCB_WINDOW_NONE;
    xcb_window_t parent_ = XCB_WINDOW_NONE;
    // While true, the parent's geometry is never measured.
    bool publishes_ = true;
};

}  // namespace

void reportFrames(QWidget& window, std::function<void(const Frame&)> frameChanged) {
    if (ConnectionData* x11 = qtConnection())
        new FrameReports(window, *x11, std::move(frameChanged));
}

}  // namespace ui::x11
