#pragma once

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QApplication>
#include <QList>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string_view>

#include "calculator_window.hpp"
#include "engine/keypad.hpp"
#include "layout.hpp"
#include "look.hpp"

namespace ui_test {

[[nodiscard]] inline const calc::KeySpec& keyNamed(std::string_view controlName) {
    for (const calc::KeySpec& key : calc::kKeypad) {
        if (key.controlName == controlName) return key;
    }
    qFatal("no key %.*s in the keypad table", int(controlName.size()), controlName.data());
}

// Where a person aims for a key: the middle of its place in the table, in the window's
// coordinates (inside the thin border).
[[nodiscard]] inline QPoint aimAt(const calc::TwipsRect& rect) {
    return ui::toPixels(rect).center() + QPoint(ui::kBorderPixels, ui::kBorderPixels);
}

// A click that goes through the window system's route, like a person's: it lands on
// whatever is at that place and is refused while a modal window is open.
inline void clickAt(QWidget& window, QPoint where) {
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, where);
}

inline void clickKey(ui::Calculator& window, std::string_view controlName) {
    clickAt(window, aimAt(keyNamed(controlName).rect));
}

// Captions written in one line, separated by spaces, as test tables write them: "5 + 3 =".
[[nodiscard]] inline QStringList captionsIn(const char* line) {
    return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Keys written as their captions, as people write them: "5" "+" "3" "=".
inline void pressKeys(ui::Calculator& window, const QStringList& captions) {
    for (const QString& caption : captions) {
        const auto key = calc::keyByCaption(caption.toStdString());
        if (!key) qFatal("no key with caption %s", qPrintable(caption));
        clickKey(window, key->controlName);
    }
}

[[nodiscard]] inline QString readout(const ui::Calculator& window) {
    return QString::fromStdString(window.ReadoutText());
}

// Shows the window and waits until it is exposed and active, as at start-up.
inline bool showAndActivate(QWidget& window) {
    window.show();
    return QTest::qWaitForWindowExposed(&window) && QTest::qWaitForWindowActive(&window);
}

// Runs `inspect` on the modal window that the next action opens, from inside its event
// loop, then makes sure it is closed, so a failing check cannot leave the test hanging.
inline void whenModalOpens(QObject* context, std::function<void(QWidget*)> inspect) {
    QTimer::singleShot(0, context, [inspect = std::move(inspect)] {
        QWidget* modal = nullptr;
        const bool active = QTest::qWaitFor([&] {
            modal = QApplication::activeModalWidget();
            return modal != nullptr && modal->isActiveWindow();
        });
        if (!active && modal == nullptr) return;
        inspect(modal);
        if (QApplication::activeModalWidget() == modal) modal->close();
    });
}

// The accessibility events the windows raise, as a screen reader receives them, while the
// recorder lives. An event that shows something keeps the role, name and parent's role that
// the shown object had at that moment.
struct AccessibilityEvent {
    QAccessible::Event type;
    const QObject* object;  // only compared, never used: it may be gone
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QAccessible::Role parentRole = QAccessible::NoRole;
};

// Qt's update handler is a plain function, so the events are kept in one list for the
// process: one recorder at a time.
class AccessibilityEvents {
  public:
    // Qt raises events only while an assistive technology listens; here the test does.
    AccessibilityEvents() {
        heard().clear();
        QAccessible::installUpdateHandler(&record);
        QPlatformAccessibility* accessibility =
            QGuiApplicationPrivate::platformIntegration()->accessibility();
        if (accessibility != nullptr) accessibility->setActive(true);
        listening_ = accessibility != nullptr && QAccessible::isActive();
    }
    ~AccessibilityEvents() { QAccessible::installUpdateHandler(nullptr); }
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    [[nodiscard]] bool listening() const { return listening_; }
    void clear() { heard().clear(); }
    [[nodiscard]] QList<AccessibilityEvent> seen() const { return heard(); }

  private:
    static QList<AccessibilityEvent>& heard() {
        static QList<AccessibilityEvent> events;
        return events;
    }
    static void record(QAccessibleEvent* event) {
        AccessibilityEvent seen{
            event->type(), event->object(), QAccessible::NoRole, {}, QAccessible::NoRole};
        if (event->type() == QAccessible::ObjectShow) {
            if (QAccessibleInterface* shown = event->accessibleInterface()) {
                seen.role = shown->role();
                seen.name = shown->text(QAccessible::Name);
                if (QAccessibleInterface* parent = shown->parent())
                    seen.parentRole = parent->role();
            }
        }
        heard().append(seen);
    }
    bool listening_ = false;
};

}  // namespace ui_test

// Qt Test's main for the window tests, with the look installed as the program's main() does.
#define QUORVANE_WINDOW_TEST_MAIN(TestObject)              \
    int main(int argc, char* argv[]) {                     \
        QApplication app(argc, argv);                      \
        QApplication::setAttribute(Qt::AA_Use96Dpi, true); \
        ui::installLook();                                 \
        TestObject test;                                   \
        QTEST_SET_MAIN_SOURCE_PATH                         \
        return QTest::qExec(&test, argc, argv);            \
    }
