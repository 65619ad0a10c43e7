#include "x11/focus_watch.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <utility>

#include "x11/connection.hpp"

namespace ui::x11 {

namespace {

class FocusWatch final : public QObject, public QAbstractNativeEventFilter {
  public:
    FocusWatch(QObject& owner, std::function<void(QWindow&)> focused)
        : QObject(&owner), focused_(std::move(focused)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

  protected:
    // The X events come here before Qt handles them, on the one thread.
    bool nativeEventFilter(const QByteArray& eventType, void* message,
                           qintptr* /*result*/) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7FU) != XCB_FOCUS_IN) return false;
        const auto* focusIn = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // What only follows the pointer into a window, and a grab's own, is no new focus.
        if (focusIn->detail == XCB_NOTIFY_DETAIL_POINTER || focusIn->mode == XCB_NOTIFY_MODE_GRAB ||
            focusIn->mode == XCB_NOTIFY_MODE_UNGRAB) {
            return false;
        }
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->handle() != nullptr && window->winId() == focusIn->event) {
                focused_(*window);
                break;
            }
        }
        return false;
    }

  private:
    std::function<void(QWindow&)> focused_;
};

}  // namespace

void watchFocus(QObject& owner, std::function<void(QWindow&)> focused) {
    if (qtConnection() != nullptr) new FocusWatch(owner, std::move(focused));
}

}  // namespace ui::x11
