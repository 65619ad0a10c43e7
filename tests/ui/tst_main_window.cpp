/*
 * Checks the calculator's main window from outside: its geometry, fonts, colours, accessible
 * names, Tab order, ways of closing, and how it answers a window manager that moves, tiles or
 * maximises it. The test class keeps no fields; a test that needs a window builds its own on the
 * stack, so nothing carries over to the next. Expected values come partly from the program's own
 * tables and partly from literals written here, so a changed table entry can still fail a test.
 * Tests that need focus, real positions or painted pixels first call showAndActivate, while the
 * others read the freshly built widgets. The window manager's part is played through
 * windowHandle(), beneath the widget's own functions.
 */
#include <QAccessible>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <algorithm>

#include "about_window.hpp"
#include "pictures.hpp"
#include "policy_timings.hpp"
#include "readout_label.hpp"
#include "window_policy.hpp"
#include "window_test_support.hpp"

using namespace ui_test;

namespace {

// QFontInfo gives the family the font matcher really picked, whereas font.family() would only
// repeat the name asked for, even when that face is not installed. One match among the wanted
// faces is enough, and the comparison is exact, including case.
bool resolvesToOneOf(const QFont& font, const ui::FontSpec& wanted) {
    const QString family = QFontInfo(font).family();
    return std::any_of(wanted.faces.begin(), wanted.faces.end(),
                       [&](std::string_view face) { return ui::toQString(face) == family; });
}

// What the window shows where `widget` stands, picture included.
QImage shownAt(const QWidget& window, const QWidget& widget) {
    // mapTo adds up the offsets of the parents in between, so a widget nested in the client area
    // is still found at the right place in the window.
    const QRect place(widget.mapTo(&window, QPoint(0, 0)), widget.size());
    // grab() is not a const member, hence the cast. The window is grabbed rather than the widget,
    // so that what lies behind a transparent widget is in the image.
    return const_cast<QWidget&>(window).grab(place).toImage().convertToFormat(QImage::Format_RGB32);
}

// Columns of the widget's place that carry the colour exactly.
QList<int> columnsInColour(const QImage& image, const QColor& colour) {
    // Columns are added from left to right, so first() is the leftmost and last() the rightmost.
    // The list is empty when nothing matches, and callers must check that before asking for
    // either.
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y) == colour) {
                columns.append(x);
                // One matching pixel settles the column; going on would list it once for each
                // further match.
                break;
            }
        }
    }
    return columns;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void twipsBecomePixelsAndColoursReadRedFirst();
    void windowIsAFixedFramelessClientAreaCentredOnTheScreen();
    void keysStandWhereTheTableSaysWithTheirCaptions();
    void keysUseTheWindowFontAndNoneIsADefaultButton();
    void keysHaveGermanAccessibleNames();
    void windowIsNamedForAssistiveTechnologyWithoutATitle();
    void focusStartsOnZeroAndTabFollowsTheTable();
    void readoutStartsWithTheStartTextNeverTheLayoutText();
    void readoutLooksAsTheTableSays();
    void readoutIsReadByAssistiveTechnologyAsItsText();
    void quitEndsTheEventLoop();
    void closeRequestFromThePlatformEndsItTheSameWay();
    void aWindowMovedByTheWindowSystemGoesBackOnce_data();
    void aWindowMovedByTheWindowSystemGoesBackOnce();
    void aWindowTiledByTheWindowManagerStaysInItsTile();
    void aMaximisedWindowComesBackUnlessItIsATile_data();
    void aMaximisedWindowComesBackUnlessItIsATile();
};

void MainWindowTest::twipsBecomePixelsAndColoursReadRedFirst() {
    // A pixel is 15 twips: 120 / 15 = 8, 105 / 15 = 7, 3000 / 15 = 200 and 375 / 15 = 25. The
    // inputs here divide evenly, so rounding is not covered.
    QCOMPARE(ui::toPixels({120, 105, 3000, 375}), QRect(8, 7, 200, 25));
    QCOMPARE(ui::toPixels({0, 2520, 5895, 615}), QRect(0, 168, 393, 41));
    // The lowest byte is red. This value has 0x80 at both ends and would pass in either byte
    // order; the next one, 0x000000FF, is what tells red from blue.
    QCOMPARE(ui::colourFromBgr(0x0080FF80), QColor(128, 255, 128));
    QCOMPARE(ui::colourFromBgr(0x000000FF), QColor(255, 0, 0));
    QCOMPARE(ui::colourFromBgr(0x0000FF00), QColor(0, 255, 0));
}

void MainWindowTest::windowIsAFixedFramelessClientAreaCentredOnTheScreen() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    QCOMPARE(window.objectName(), QStringLiteral("Calculator"));
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(window.windowTitle().isEmpty());
    // Equal minimum and maximum sizes are what make a widget fixed in size.
    QCOMPARE(window.minimumSize(), window.maximumSize());

    const auto* client = window.findChild<QWidget*>(QStringLiteral("ClientArea"));
    QVERIFY(client);
    QCOMPARE(client->size(), QSize(399, 264));
    // The border is counted twice in each direction, once for each side.
    QCOMPARE(window.size(), client->size() + QSize(2, 2) * ui::kBorderPixels);
    QCOMPARE(client->pos(), QPoint(ui::kBorderPixels, ui::kBorderPixels));

    const QRect screen = window.screen()->availableGeometry();
    // QRect::center() works in whole pixels, so an odd width centred in an even one can be off by
    // one.
    QVERIFY(qAbs(window.frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(window.frameGeometry().center().y() - screen.center().y()) <= 1);

    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
}

void MainWindowTest::keysStandWhereTheTableSaysWithTheirCaptions() {
    ui::Calculator window;
    const auto buttons = window.findChildren<QPushButton*>();
    // With the count equal to the table's and each entry found by name below, no button can exist
    // that the table does not list.
    QCOMPARE(buttons.size(), qsizetype(calc::kKeypad.size()));
    for (const calc::KeySpec& key : calc::kKeypad) {
        const auto* button = window.findChild<QPushButton*>(ui::toQString(key.controlName));
        QVERIFY2(button, key.controlName.data());
        QCOMPARE(button->text(), ui::toQString(key.caption));
        QCOMPARE(button->geometry(), ui::toPixels(key.rect));
        QVERIFY(button->isEnabled());
        // The window is not shown in this test, so isVisible() would be false; isVisibleTo() asks
        // whether the key would appear once the window does.
        QVERIFY(button->isVisibleTo(&window));
        // Nothing lies over a key where a person would click it.
        QCOMPARE(window.childAt(aimAt(key.rect)), button);
    }
}

void MainWindowTest::keysUseTheWindowFontAndNoneIsADefaultButton() {
    ui::Calculator window;
    for (const auto* button : window.findChildren<QPushButton*>()) {
        QCOMPARE(button->font().pointSizeF(), ui::kCalculatorFont.points);
        QCOMPARE(button->font().weight(), ui::kCalculatorFont.weight);
        QVERIFY2(resolvesToOneOf(button->font(), ui::kCalculatorFont),
                 qPrintable(QFontInfo(button->font()).family()));
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
        // QPushButton takes "&" in its text as the mark of an Alt shortcut, which would give the
        // key a second way to be pressed.
        QVERIFY(!button->text().contains(QLatin1Char('&')));
    }
}

void MainWindowTest::keysHaveGermanAccessibleNames() {
    ui::Calculator window;
    // Written out here rather than read from the table: the loop below only proves that buttons
    // and table agree, and these words pin down what they agree on.
    const QStringList spoken = {QStringLiteral("Plus"),
                                QStringLiteral("Minus"),
                                QStringLiteral("Mal"),
                                QStringLiteral("Geteilt durch"),
                                QStringLiteral("Gleich"),
                                QStringLiteral("Prozent"),
                                QStringLiteral("Komma"),
                                QStringLiteral("Löschen"),
                                QStringLiteral("Eingabe löschen")};
    QStringList heard;
    for (const calc::KeySpec& key : calc::kKeypad) {
        auto* button = window.findChild<QPushButton*>(ui::toQString(key.controlName));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        const QString name = accessible->text(QAccessible::Name);
        QCOMPARE(name, ui::toQString(key.accessibleName));
        if (key.group == calc::KeyGroup::Number) QCOMPARE(name, button->text());
        // The list holds only the names of earlier keys at this point, so a hit means that two
        // keys would sound the same.
        QVERIFY2(!heard.contains(name), qPrintable(name));
        heard.append(name);
    }
    for (const QString& word : spoken) QVERIFY2(heard.contains(word), qPrintable(word));
}

void MainWindowTest::windowIsNamedForAssistiveTechnologyWithoutATitle() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&window);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Quorvane-Calculator"));
    QVERIFY(window.windowTitle().isEmpty());
}

void MainWindowTest::focusStartsOnZeroAndTabFollowsTheTable() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Number0"));

    // A sorted copy, since the table's own order need not be the focus order.
    std::vector<calc::KeySpec> byFocus(calc::kKeypad.begin(), calc::kKeypad.end());
    std::sort(byFocus.begin(), byFocus.end(),
              [](const auto& a, const auto& b) { return a.focus < b.focus; });
    // Counting starts at 1 because the first key already has the focus. The remainder brings the
    // last press back to the start: with three keys, presses 1, 2 and 3 would expect entries 1, 2
    // and 0.
    for (std::size_t press = 1; press <= byFocus.size(); ++press) {
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        const calc::KeySpec& expected = byFocus[press % byFocus.size()];
        QCOMPARE(QApplication::focusWidget()->objectName(), ui::toQString(expected.controlName));
    }
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Readout"))->focusPolicy(), Qt::NoFocus);
}

void MainWindowTest::readoutStartsWithTheStartTextNeverTheLayoutText() {
    ui::Calculator window;
    QCOMPARE(readout(window), QStringLiteral("0,"));
}

void MainWindowTest::readoutLooksAsTheTableSays() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    auto* label = window.findChild<ui::ReadoutLabel*>(ui::toQString(ui::kReadout.controlName));
    QVERIFY(label);
    QCOMPARE(label->geometry(), ui::toPixels(ui::kReadout.rect));
    // The mask drops the vertical flags, which this test leaves open.
    QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(label->toolTip(), QStringLiteral("Hier wird das Ergebnis angezeigt"));
    QVERIFY(!label->autoFillBackground());
    QCOMPARE(label->frameWidth(), 1);
    QCOMPARE(label->font().pointSizeF(), ui::kReadout.font.points);
    QCOMPARE(label->font().weight(), ui::kReadout.font.weight);
    QVERIFY2(resolvesToOneOf(label->font(), ui::kReadout.font),
             qPrintable(QFontInfo(label->font()).family()));

    // "0," drawn in light green at the right-hand end, and the picture shows through.
    const QImage shown = shownAt(window, *label);
    // Only exact matches count, so glyph edges blended with the picture by antialiasing are left
    // out.
    const QList<int> green = columnsInColour(shown, ui::colourFromBgr(ui::kReadout.colour));
    QVERIFY(!green.isEmpty());
    // In a label 200 pixels wide, the green would have to begin at column 101 or later and reach
    // at least column 188.
    QVERIFY2(green.first() > label->width() / 2, qPrintable(QString::number(green.first())));
    QVERIFY(green.last() >= label->width() - 12);
    const QImage picture = ui::toImage(ui::kMainPicture);
    // Far enough in to clear the one-pixel frame, and well left of the text, which the check above
    // keeps in the right half.
    const QPoint inside(4, label->height() / 2);
    // The label's geometry is relative to its parent, so this lookup holds only while the picture
    // is drawn unscaled from the parent's top-left corner.
    QCOMPARE(shown.pixelColor(inside), picture.pixelColor(label->geometry().topLeft() + inside));
}

void MainWindowTest::readoutIsReadByAssistiveTechnologyAsItsText() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    auto* label = window.findChild<QLabel*>(QStringLiteral("Readout"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("0,"));
    pressKeys(window, {QStringLiteral("1"), QStringLiteral("2")});
    // The same interface object is asked again, so the name has to follow the label's text as it
    // changes.
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("12,"));
    // A name of its own would stop QLabel from announcing new texts.
    QVERIFY(label->accessibleName().isEmpty());
}

void MainWindowTest::quitEndsTheEventLoop() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    pressKeys(window, {QStringLiteral("4"), QStringLiteral("2")});
    // The click waits in the queue until exec() runs, because a quit requested before the loop
    // starts would not end it.
    QTimer::singleShot(0, &window, [&] { clickKey(window, "BeendenButn"); });
    // Should the key fail to quit, this ends the loop with 1, so the comparison fails instead of
    // the test hanging. With the window as context, the timer dies with it and cannot reach a
    // later test.
    QTimer::singleShot(5000, &window, [] { QApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!window.isVisible());
}

void MainWindowTest::closeRequestFromThePlatformEndsItTheSameWay() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    // Closes the QWindow rather than calling the widget's close(), so the request arrives from the
    // platform side.
    QTimer::singleShot(0, &window, [&] { window.windowHandle()->close(); });
    QTimer::singleShot(5000, &window, [] { QApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!window.isVisible());
}

void MainWindowTest::aWindowMovedByTheWindowSystemGoesBackOnce_data() {
    // Qt Test runs this slot first and then the test once for each row; the column's name and type
    // must match the QFETCH there.
    QTest::addColumn<bool>("about");
    QTest::newRow("main window") << false;
    QTest::newRow("About window") << true;
}

// What a window manager does that ignores the hints: a move the program did not make. The
// window goes back once; moved away again at once, it stays rather than fight. Its own moves
// stand.
void MainWindowTest::aWindowMovedByTheWindowSystemGoesBackOnce() {
    QFETCH(bool, about);
    ui::Calculator calculator;
    ui::frmInfo info;
    // Both windows are built for either row, but only the chosen one is shown. The cast gives both
    // branches a common type.
    QWidget& window = about ? static_cast<QWidget&>(info) : calculator;
    QVERIFY(showAndActivate(window));
    const QPoint home = window.pos();
    const QPoint away = home + QPoint(60, 45);

    // Moving the QWindow bypasses QWidget::move(), which is how the program's own moves are made.
    window.windowHandle()->setFramePosition(away);
    QTRY_COMPARE(window.pos(), away);
    QTRY_COMPARE_WITH_TIMEOUT(window.pos(), home, 2000);

    window.windowHandle()->setFramePosition(away);
    QTRY_COMPARE(window.pos(), away);
    // A fixed wait, because QTRY_COMPARE would pass at its first look and miss a later return
    // home.
    QTest::qWait(600);
    QCOMPARE(window.pos(), away);

    const QPoint chosen = home - QPoint(20, 10);
    // The program's own move sets a new place to return to: the last step expects the window back
    // here, not at the first home.
    window.move(chosen);
    QTest::qWait(600);
    QCOMPARE(window.pos(), chosen);
    // The window system's move shows first, so that going back to the chosen place is seen.
    window.windowHandle()->setFramePosition(home);
    QTRY_COMPARE(window.pos(), home);
    QTRY_COMPARE_WITH_TIMEOUT(window.pos(), chosen, 2000);
}

// What a tiling window manager does at the user's toggle: the window laid out far from its
// place at a size not its own. It stays in its tile: a move home would carry the tile's size,
// and land on the floating window should the user toggle it back first. Floated again at its
// place with its own size, it stays there.
void MainWindowTest::aWindowTiledByTheWindowManagerStaysInItsTile() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    const QRect floating = window.geometry();
    const QRect tile = window.screen()->availableGeometry();
    // Longer than the window's policy lets a window manager's moves settle before it acts.
    const int acted = 2 * static_cast<int>(ui::kPolicyTimings.movesSettle.count());

    window.windowHandle()->setGeometry(tile);
    QTRY_COMPARE(window.geometry(), tile);
    // The geometry already matches, so only waiting past the settling time can show that no late
    // move home follows.
    QTest::qWait(acted);
    QCOMPARE(window.geometry(), tile);

    window.windowHandle()->setGeometry(floating);
    QTRY_COMPARE(window.geometry(), floating);
    QTest::qWait(acted);
    QCOMPARE(window.geometry(), floating);
}

// Maximised by the window manager, a window of a fixed size takes its state, size and place
// back; but where the window manager calls its tiles maximised (sway's, through XWayland), it
// stays in the tile as laid out, and floated again it stands where it floated before.
void MainWindowTest::aMaximisedWindowComesBackUnlessItIsATile_data() {
    QTest::addColumn<bool>("tile");
    QTest::newRow("maximised against its hints") << false;
    QTest::newRow("a tile called maximised") << true;
}

void MainWindowTest::aMaximisedWindowComesBackUnlessItIsATile() {
    QFETCH(bool, tile);
    // A bare widget with its own policy object, so that the answer to whether this is a tile can
    // be supplied by the row instead of the running window manager.
    QWidget window;
    window.setFixedSize(401, 266);
    new ui::KeepsWindowInPlace(window, ui::KeepsWindowInPlace::Home::Stays, ui::x11::Offer::Closing,
                               [tile] { return tile; });
    QVERIFY(showAndActivate(window));
    const QRect own = window.geometry();
    const int acted = 2 * static_cast<int>(ui::kPolicyTimings.movesSettle.count());

    // As the window manager does it: through the window system, not the widget.
    window.windowHandle()->setWindowState(Qt::WindowMaximized);
    if (!tile) {
        QTRY_COMPARE(window.geometry(), own);
        QCOMPARE(window.windowState(), Qt::WindowNoState);
        // The rest applies to tiles only; here the window already has its own state and geometry
        // back.
        return;
    }
    const QRect laidOut = window.screen()->availableGeometry();
    QTRY_COMPARE(window.frameGeometry(), laidOut);
    QTest::qWait(acted);
    QCOMPARE(window.frameGeometry(), laidOut);
    QVERIFY(window.isMaximized());

    window.windowHandle()->setWindowState(Qt::WindowNoState);
    // The policy must not have taken the tile's geometry for the window's own while it was laid
    // out there.
    QTRY_COMPARE(window.geometry(), own);
    QTest::qWait(acted);
    QCOMPARE(window.geometry(), own);
}

// The test class is declared in a .cpp, so moc's output has to be included after it for the slots
// to be found and linked.
QUORVANE_WINDOW_TEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
