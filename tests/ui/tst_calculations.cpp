/*
 * Clicks calculations into a shown ui::Calculator and compares the text its readout ends up with,
 * mostly from a table of key sequences. The two division tests register a callback with
 * whenModalOpens before they press "=", because that press returns after the warning box has
 * closed; the callback must therefore both look at the box and close it. The last test opens no
 * window and asks the application's style directly for icons.
 */
#include <QAbstractButton>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOption>
#include <QTest>

#include "window_test_support.hpp"

using namespace ui_test;

// Whole calculations clicked through the real window, on a German locale.
class CalculationsTest : public QObject {
    Q_OBJECT
  private slots:
    void keysShowTheirReadout_data();
    void keysShowTheirReadout();
    void divisionByZeroShowsTheWarningBoxAndKeepsTheDividend();
    void theWindowTakesNoClicksWhileTheWarningIsOpen();
    void eachIconOfTheLookIsMadeOnce_data();
    void eachIconOfTheLookIsMadeOnce();
};

void CalculationsTest::keysShowTheirReadout_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("expected");
    // Splits at single blanks, so every token must be one key and a doubled blank would yield an
    // empty one.
    const auto row = [](const char* name, const char* keys, const char* expected) {
        QTest::newRow(name) << QString::fromUtf8(keys).split(QLatin1Char(' '))
                            << QString::fromUtf8(expected);
    };
    row("addition", "5 + 3 =", "8");
    // Strictly left to right: 2 + 3 = 5, then 5 X 4 = 20; with precedence it would be 14.
    row("left to right without precedence", "2 + 3 X 4 =", "20");
    row("decimal key types the locale separator", "1 , 5 X 2 =", "3");
    row("minus as the sign of the next number", "- 4 X 2 =", "-8");
    // Ten hundredths of 50 are 5, and that is the result expected here, not the sum 55.
    row("percent hands hundredths to equals", "5 0 + 1 0 % =", "5");
    // CE drops the 2 but not the 9 or the plus, so the 3 typed next gives 9 + 3 = 12.
    row("clear entry keeps the pending operation", "9 + 2 CE 3 =", "12");
    row("clear starts afresh", "9 + 2 C", "0,");
    row("typing a number", "1 2 , 3 4", "12,34");
}

void CalculationsTest::keysShowTheirReadout() {
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    pressKeys(window, keys);
    QCOMPARE(readout(window), expected);
}

void CalculationsTest::divisionByZeroShowsTheWarningBoxAndKeepsTheDividend() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    pressKeys(window, {QStringLiteral("8"), QStringLiteral("/"), QStringLiteral("0")});

    // The box is gone when the checks run, so the callback copies what it sees into this. The
    // defaults make the isBox check fail if no message box came up.
    struct Seen {
        bool isBox = false;
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        qsizetype buttons = 0;
        bool okButton = false;
        bool modal = false;
        QWidget* parent = nullptr;
        QString readoutWhileOpen;
    } seen;
    whenModalOpens(&window, [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) return;
        // The values follow the order of Seen's members. The readout has to be taken before the
        // click on OK, since closing the box changes it from "0," to "8,".
        seen = {true,
                box->windowTitle(),
                box->text(),
                box->icon(),
                box->buttons().size(),
                box->button(QMessageBox::Ok) != nullptr,
                box->windowModality() != Qt::NonModal,
                box->parentWidget(),
                readout(window)};
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    pressKeys(window, {QStringLiteral("=")});

    // The checks stand out here because a failing QVERIFY or QCOMPARE merely returns from the
    // function it is in; inside the lambda the test itself would run on.
    QVERIFY(seen.isBox);
    QCOMPARE(seen.title, QStringLiteral("Rechner"));
    QCOMPARE(seen.text, QStringLiteral("Division durch Null ist nicht möglich"));
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.buttons, 1);
    QVERIFY(seen.okButton);
    QVERIFY(seen.modal);
    QCOMPARE(seen.parent, &window);
    // The divisor stays in view while the box is open; the dividend comes back after it.
    QCOMPARE(seen.readoutWhileOpen, QStringLiteral("0,"));
    QCOMPARE(readout(window), QStringLiteral("8,"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void CalculationsTest::theWindowTakesNoClicksWhileTheWarningIsOpen() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    pressKeys(window, {QStringLiteral("8"), QStringLiteral("/"), QStringLiteral("0")});
    whenModalOpens(&window, [&](QWidget* modal) {
        clickKey(window, "Number7");
        clickKey(window, "Cancel");
        modal->close();
    });
    pressKeys(window, {QStringLiteral("=")});
    QCOMPARE(readout(window), QStringLiteral("8,"));
    // Afterwards the window takes clicks again.
    pressKeys(window, {QStringLiteral("2")});
    // The first digit replaces the dividend that came back: "2,", not "82,".
    QCOMPARE(readout(window), QStringLiteral("2,"));
}

void CalculationsTest::eachIconOfTheLookIsMadeOnce_data() {
    QTest::addColumn<QStyle::StandardPixmap>("icon");
    QTest::newRow("the warning box's icon") << QStyle::SP_MessageBoxWarning;
    QTest::newRow("its OK button's icon") << QStyle::SP_DialogOkButton;
    QTest::newRow("an icon that points the layout's way") << QStyle::SP_ArrowBack;
}

// Qt caches an icon's pixmaps under the icon's identity: a warning box whose OK button came
// with a new icon would leave one more cache entry behind each time. (Which buttons show
// their icon is the platform's choice; offscreen, none do.)
void CalculationsTest::eachIconOfTheLookIsMadeOnce() {
    QFETCH(QStyle::StandardPixmap, icon);
    const QStyle* look = QApplication::style();
    QStyleOption rightToLeft;
    rightToLeft.direction = Qt::RightToLeft;
    const QIcon first = look->standardIcon(icon);
    QVERIFY(!first.isNull());
    // Copies of one QIcon share a cache key while a newly built icon gets its own, so equal keys
    // mean the style handed out the same icon again.
    QCOMPARE(look->standardIcon(icon).cacheKey(), first.cacheKey());
    const QIcon mirrored = look->standardIcon(icon, &rightToLeft);
    QCOMPARE(look->standardIcon(icon, &rightToLeft).cacheKey(), mirrored.cacheKey());
    // What points the layout's way is not handed out for the other way.
    const QSize size(16, 16);
    // Compares the drawn pixels, not the keys, since two separate icons may still look alike. The
    // warning and OK icons must match in both directions, the arrow must differ.
    const bool same = first.pixmap(size).toImage() == mirrored.pixmap(size).toImage();
    QCOMPARE(same, icon != QStyle::SP_ArrowBack);
}

QUORVANE_WINDOW_TEST_MAIN(CalculationsTest)
#include "tst_calculations.moc"
