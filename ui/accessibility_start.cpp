#include "accessibility_start.hpp"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace ui {

namespace {

class FocusTeller final : public QObject, public QAccessible::ActivationObserver {
  public:
    explicit FocusTeller(QObject& owner) : QObject(&owner) {
        QAccessible::installActivationObserver(this);
    }
    ~FocusTeller() override { QAccessible::removeActivationObserver(this); }
    FocusTeller(const FocusTeller&) = delete;
    FocusTeller& operator=(const FocusTeller&) = delete;
    FocusTeller(FocusTeller&&) = delete;
    FocusTeller& operator=(FocusTeller&&) = delete;

  private:
    // Qt tells its observers before it makes what sends the events on, so the focus is told
    // from the event loop. A focus that moves meanwhile is told by Qt itself.
    void accessibilityActiveChanged(bool active) override {
        if (!active) return;
        QMetaObject::invokeMethod(
            this,
            [focused = QPointer<QWidget>(QApplication::focusWidget())] {
                if (focused != nullptr && focused == QApplication::focusWidget()) tell(*focused);
            },
            Qt::QueuedConnection);
    }

    static void tell(QWidget& focused) {
        QAccessibleEvent event(&focused, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
};

}  // namespace

void tellFocusWhenAccessibilityStarts(QObject& owner) { new FocusTeller(owner); }

}  // namespace ui
