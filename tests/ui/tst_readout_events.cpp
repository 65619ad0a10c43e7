/*
 * Counts the accessibility events that one key press raises for the readout. Each row names the
 * keys that lead up to a state, the key under test and whether that key changes the text. The
 * recorder events_ serves all rows, so the test clears it after the leading keys and before the
 * key that counts.
 */
#include <QLabel>
#include <QTest>

#include "window_test_support.hpp"

using namespace ui_test;

namespace {

// The accessibility events raised for the readout since the recorder was last cleared.
[[nodiscard]] QList<QAccessible::Event> readoutEvents(const AccessibilityEvents& events,
                                                      const QObject* readout) {
    QList<QAccessible::Event> types;
    for (const AccessibilityEvent& event : events.seen()) {
        // Events are matched by object and not by type, so a second event of another kind for the
        // readout would also upset the count.
        if (event.object == readout) types.append(event.type);
    }
    return types;
}

}  // namespace

// A screen reader speaks every change event of the readout, so a key raises one when it
// changes the text and none when it leaves the text as it was.
class ReadoutEventsTest : public QObject {
    Q_OBJECT
    AccessibilityEvents events_;
  private slots:
    // With a recorder that hears nothing, the rows that expect no event would pass without proving
    // anything.
    void initTestCase() { QVERIFY(events_.listening()); }
    void oneChangeEventPerKeyThatChangesTheText_data();
    void oneChangeEventPerKeyThatChangesTheText();
};

void ReadoutEventsTest::oneChangeEventPerKeyThatChangesTheText_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("changes");
    // Lets a row write its leading keys as one string, such as "5 + 3"; an empty string presses
    // none.
    const auto row = [](const char* name, const char* before, const char* key, bool changes) {
        QTest::newRow(name) << captionsIn(before) << QString::fromUtf8(key) << changes;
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
    // The first clearing changes the text; the rows below press the same key again, when nothing
    // is left to change.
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
    const auto* label = window.findChild<QLabel*>(QStringLiteral("Readout"));
    QVERIFY(label != nullptr);
    pressKeys(window, before);
    const QString textBefore = readout(window);
    events_.clear();

    pressKeys(window, {key});
    const QList<QAccessible::Event> seen = readoutEvents(events_, label);
    // Tests the table's own claim first, so a wrong "changes" shows up as such and not as a wrong
    // number of events.
    QCOMPARE(readout(window) != textBefore, changes);
    // Exactly one: a second event for the same key would be spoken as well.
    QCOMPARE(seen.size(), changes ? 1 : 0);
}

QUORVANE_WINDOW_TEST_MAIN(ReadoutEventsTest)
#include "tst_readout_events.moc"
