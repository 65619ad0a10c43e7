#include "x11/state_notes_filter.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "x11/connection.hpp"

namespace ui::x11 {

namespace {

class OwnStateNotesFilter final : public QObject, public QAbstractNativeEventFilter {
  public:
    OwnStateNotesFilter(QWidget& window, ConnectionData& x11)
        : QObject(&window), window_(window), x11_(&x11) {
        window.installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        // Qt merges the states it keeps for the window into what the program wrote, right
        // after this event: it writes the property unless both are empty.
        if (event->type() == QEvent::Show && !mapped_) {
            native_ = nativeWindow(window_);
            qtWrite_ =
                x11_->expectsStateWrites(native_) || window_.windowModality() != Qt::NonModal;
        }
        return false;
    }

    // The X events come here before Qt handles them, on the one thread.
    bool nativeEventFilter(const QByteArray& eventType, void* message,
                           qintptr* /*result*/) override {
        if (mapped_ || native_ == XCB_WINDOW_NONE || eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7FU) {
            case XCB_MAP_NOTIFY:
                mapped_ = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == native_;
                return false;
            case XCB_PROPERTY_NOTIFY:
                return ownNote(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
            default:
                return false;
        }
    }

  private:
    // The program's own writes are known by their sequence numbers. Qt's merge comes after
    // them and before the map request, so before anything a window manager does to the
    // window: the first other notification. Qt skips a deletion's, and so does the filter.
    [[nodiscard]] bool ownNote(const xcb_property_notify_event_t& change) {
        if (change.window != native_ || change.atom != x11_->atom(Atom::NetWmState) ||
            change.state != XCB_PROPERTY_NEW_VALUE) {
            return false;
        }
        if (x11_->takeStateWrite(native_, change.sequence)) return true;
        if (!qtWrite_) return false;
        qtWrite_ = false;
        return true;
    }

    QWidget& window_;
    ConnectionData* x11_;
    xcb_window_t native_ = XCB_WINDOW_NONE;
    bool qtWrite_ = false;
    bool mapped_ = false;
};

}  // namespace

void leaveOutOwnStateNotes(QWidget& window) {
    if (ConnectionData* x11 = qtConnection()) new OwnStateNotesFilter(window, *x11);
}

}  // namespace ui::x11
