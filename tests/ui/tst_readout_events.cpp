#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QLabel>
#include <QTest>

#include "window_test_support.hpp"

using namespace ui_test;

namespace {

// The accessibility events raised for the readout. The update handler is a plain function,
// so what it records lives here, for the one window a test has open.
struct ReadoutEvents {
    static inline const QObject* readout = nullptr;
    static inline QList<QAccessible::Event> seen;
    static void record(QAccessibleEvent* event) {
        if (event->object() == readout) seen.append(event->type());
    }
};

}  // namespace

// A screen reader speaks every change event of the readout, so a key raises one when it
// changes the text and none when it leaves the text as it was.
class ReadoutEventsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();
    void oneChangeEventPerKeyThatChangesTheText_data();
    void oneChangeEventPerKeyThatChangesTheText();
};

void ReadoutEventsTest::initTestCase() {
    QAccessible::installUpdateHandler(&ReadoutEvents::record);
    // Qt raises events only while an assistive technology listens; here the test does.
    QPlatformAccessibility* accessibility =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(accessibility != nullptr);
    accessibility->setActive(true);
    QVERIFY(QAccessible::isActive());
}

void ReadoutEventsTest::cleanupTestCase() { QAccessible::installUpdateHandler(nullptr); }

void ReadoutEventsTest::oneChangeEventPerKeyThatChangesTheText_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("changes");
    const auto row = [](const char* name, const char* before, const char* key, bool changes) {
        QTest::newRow(name) << QString::fromUtf8(before).split(QLatin1Char(' '), Qt::SkipEmptyParts)
                            << QString::fromUtf8(key) << changes;
    };
    row("a digit after the start", "", "5", true);
    row("zero after the start", "", "0", false);
    row("clear entry after the start", "", "CE", false);
    row("clear after the start", "", "C", false);
    row("the decimal key after the start", "", ",", false);
    row("the minus sign after the start", "", "-", true);
    row("another digit", "5", "3", true);
    row("an operator after a number", "5", "+", false);
    row("equals that computes", "5 + 3", "=", true);
    row("clear entry of a typed number", "9", "CE", true);
    row("clear entry a second time", "9 CE", "CE", false);
    row("clear a second time", "9 C", "C", false);
    row("percent", "5 0", "%", true);
}

void ReadoutEventsTest::oneChangeEventPerKeyThatChangesTheText() {
    QFETCH(QStringList, before);
    QFETCH(QString, key);
    QFETCH(bool, changes);
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    ReadoutEvents::readout = window.findChild<QLabel*>(QStringLiteral("Readout"));
    QVERIFY(ReadoutEvents::readout != nullptr);
    pressKeys(window, before);
    const QString textBefore = readout(window);
    ReadoutEvents::seen.clear();

    pressKeys(window, {key});
    const QList<QAccessible::Event> seen = ReadoutEvents::seen;
    ReadoutEvents::readout = nullptr;
    QCOMPARE(readout(window) != textBefore, changes);
    QCOMPARE(seen.size(), changes ? 1 : 0);
}

QUORVANE_WINDOW_TEST_MAIN(ReadoutEventsTest)
#include "tst_readout_events.moc"
