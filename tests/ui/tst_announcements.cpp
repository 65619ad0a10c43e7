#include <QLabel>
#include <QTest>
#include <algorithm>

#include "window_test_support.hpp"

using namespace ui_test;

namespace {

// What a screen reader is told to speak without the focus moving: the texts of the
// notifications shown inside a status bar, in order; and how many other objects were shown.
[[nodiscard]] QStringList announcements(const AccessibilityEvents& events) {
    QStringList heard;
    for (const AccessibilityEvent& event : events.seen()) {
        if (event.type == QAccessible::ObjectShow && event.role == QAccessible::Notification &&
            event.parentRole == QAccessible::StatusBar) {
            heard.append(event.name);
        }
    }
    return heard;
}

[[nodiscard]] qsizetype otherShows(const AccessibilityEvents& events) {
    const QList<AccessibilityEvent> seen = events.seen();
    return std::count_if(seen.begin(), seen.end(),
                         [](const AccessibilityEvent& event) {
                             return event.type == QAccessible::ObjectShow;
                         }) -
           announcements(events).size();
}

}  // namespace

class AnnouncementsTest : public QObject {
    Q_OBJECT
    AccessibilityEvents events_;
  private slots:
    void initTestCase() { QVERIFY(events_.listening()); }
    void everyNewReadoutTextIsAnnouncedOnce_data();
    void everyNewReadoutTextIsAnnouncedOnce();
    void aCalculationIsHeardAsItIsShown();
    void aRefusedKeyIsHeardAsRefused();
    void theAnnouncerNeitherShowsNorTakesTheFocus();
};

void AnnouncementsTest::everyNewReadoutTextIsAnnouncedOnce_data() {
    QTest::addColumn<QStringList>("keys");
    const auto row = [](const char* name, const char* keys) {
        QTest::newRow(name) << captionsIn(keys);
    };
    row("a calculation", "5 + 3 =");
    row("keys that leave the start text alone", "0 C CE , 0");
    row("a sign, then a negative result", "- 5 , 5 - 8 =");
    row("clear entry of a typed number", "1 2 CE CE");
    row("the same result twice", "2 X 1 = =");
    row("percent", "5 0 + 1 0 % =");
}

// After each key the readout either shows a new text, which is announced once, or stays as
// it was, and nothing is announced.
void AnnouncementsTest::everyNewReadoutTextIsAnnouncedOnce() {
    QFETCH(QStringList, keys);
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    events_.clear();
    QStringList expected;
    QString shown = readout(window);
    for (const QString& key : keys) {
        pressKeys(window, {key});
        if (readout(window) != shown) expected.append(readout(window));
        shown = readout(window);
    }
    QCOMPARE(announcements(events_), expected);
    QCOMPARE(otherShows(events_), 0);
}

void AnnouncementsTest::aCalculationIsHeardAsItIsShown() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    events_.clear();
    pressKeys(window,
              {QStringLiteral("5"), QStringLiteral("+"), QStringLiteral("3"), QStringLiteral("=")});
    QCOMPARE(announcements(events_),
             QStringList({QStringLiteral("5,"), QStringLiteral("3,"), QStringLiteral("8")}));
}

// The lone "-" is no number, so "%" on it is refused: the readout stays, and the screen
// reader hears the refusal as well as the beep.
void AnnouncementsTest::aRefusedKeyIsHeardAsRefused() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    pressKeys(window,
              {QStringLiteral("5"), QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("X")});
    const QString before = readout(window);
    events_.clear();
    pressKeys(window, {QStringLiteral("%")});
    QCOMPARE(readout(window), before);
    QCOMPARE(announcements(events_), QStringList{ui::toQString(ui::kRefusedKeyAnnouncement)});
}

void AnnouncementsTest::theAnnouncerNeitherShowsNorTakesTheFocus() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    pressKeys(window, {QStringLiteral("7")});
    auto* bar = window.findChild<QWidget*>(QStringLiteral("AnnouncementBar"));
    QVERIFY(bar != nullptr);
    QVERIFY(!bar->isVisible());
    for (const QWidget* part : bar->findChildren<QWidget*>()) {
        QCOMPARE(part->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Number7"));
}

QUORVANE_WINDOW_TEST_MAIN(AnnouncementsTest)
#include "tst_announcements.moc"
