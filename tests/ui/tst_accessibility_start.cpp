#include <QTest>
#include <algorithm>

#include "accessibility_start.hpp"
#include "window_test_support.hpp"

using namespace ui_test;

namespace {

// The objects a screen reader was told took the focus, in order.
[[nodiscard]] QList<const QObject*> focused(const AccessibilityEvents& events) {
    QList<const QObject*> told;
    for (const AccessibilityEvent& event : events.seen()) {
        if (event.type == QAccessible::Focus) told.append(event.object);
    }
    return told;
}

}  // namespace

// Qt connects to the accessibility bus on its own time after the start, so the window may be
// active, with the focus on its first key, before anything listens. Here accessibility is off
// until the window has the focus, then comes on as the recorder starts listening.
class AccessibilityStartTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void theFocusGivenBeforeIsTold();
    void aFocusMovedMeanwhileIsToldOnlyWhereItWent();
};

void AccessibilityStartTest::init() {
    QPlatformAccessibility* accessibility =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(accessibility != nullptr);
    accessibility->setActive(false);
}

void AccessibilityStartTest::theFocusGivenBeforeIsTold() {
    QObject program;
    ui::tellFocusWhenAccessibilityStarts(program);
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    const QWidget* first = QApplication::focusWidget();
    QVERIFY(first != nullptr);
    AccessibilityEvents events;
    QVERIFY(events.listening());
    QTRY_COMPARE(focused(events), QList<const QObject*>{first});
}

// The focus moves on before the event loop runs again: Qt tells of the key it went to, and
// the key it left is not told of after it.
void AccessibilityStartTest::aFocusMovedMeanwhileIsToldOnlyWhereItWent() {
    QObject program;
    ui::tellFocusWhenAccessibilityStarts(program);
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    auto* next = window.findChild<QWidget*>(QStringLiteral("Number7"));
    QVERIFY(next != nullptr && next != QApplication::focusWidget());
    AccessibilityEvents events;
    QVERIFY(events.listening());
    next->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    QCOMPARE(focused(events), QList<const QObject*>{next});
}

QUORVANE_WINDOW_TEST_MAIN(AccessibilityStartTest)
#include "tst_accessibility_start.moc"
