/*
 * Drops the property notifications about one window's _NET_WM_STATE before Qt sees them, up to the
 * window's first map notification; after that every event passes.
 */
#include "x11/state_notes_filter.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

#include "x11/connection.hpp"

namespace ui::x11 {

namespace {

class OwnStateNotesFilter final : public QObject, public QAbstractNativeEventFilter {
  public:
    OwnStateNotesFilter(QWidget& window, ConnectionData& x11)
        : QObject(&window), window_(window), x11_(&x11) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

  protected:
    // The X events come here before Qt handles them, on the one thread.
    bool nativeEventFilter(const QByteArray& eventType, void* message,
                           qintptr* /*result*/) override {
        if (mapped_ || eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // Zero while there is no native window; unlike winId(), this call does not create one.
        const auto native = static_cast<xcb_window_t>(window_.internalWinId());
        switch (event->response_type & 0x7FU) {
            case XCB_MAP_NOTIFY:
                // Another window's map leaves this false. Once true it is never cleared, so hiding
                // and showing the window again does not bring the filtering back.
                mapped_ = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == native;
                return false;
            case XCB_PROPERTY_NOTIFY: {
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                // True ends the event's handling, so Qt never gets it; changes of other properties
                // or windows go on to Qt.
                return change->window == native && change->atom == x11_->atom(Atom::NetWmState);
            }
            default:
                return false;
        }
    }

  private:
    QWidget& window_;
    ConnectionData* x11_;
    bool mapped_ = false;
};

}  // namespace

// The window owns the filter, which is deleted with it.
void leaveOutOwnStateNotes(QWidget& window) {
    if (ConnectionData* x11 = qtConnection()) new OwnStateNotesFilter(window, *x11);
}

}  // namespace ui::x11
