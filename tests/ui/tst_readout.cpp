/*
 * Puts ever longer texts into the readout and checks what fitted() chooses to draw: the whole text
 * at the label's own size, the whole text in a smaller font, or, at the minimum size, an ellipsis
 * and the last digits. The last test types through the keys instead, to show that a number too
 * long for the label still enters the calculation with all its digits.
 */
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTest>

#include "readout_label.hpp"
#include "window_test_support.hpp"

using namespace ui_test;

namespace {
const QString kEllipsis = QString(QChar(0x2026));
}

// Texts wider than the readout: the label keeps its size and its whole text, and draws every
// text the engine can produce as a result whole.
class ReadoutTest : public QObject {
    Q_OBJECT
  private slots:
    void resultTextsShowWhole_data();
    void resultTextsShowWhole();
    void longTypedNumbersShowTheirLastDigits();
    void theEngineKeepsTheWholeTypedNumber();
};

void ReadoutTest::resultTextsShowWhole_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fullSizeIn");
    const QStringList both{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    const QStringList liberation{QStringLiteral("Liberation Sans")};
    QTest::newRow("start") << QStringLiteral("0,") << both;
    QTest::newRow("fifteen digits") << QStringLiteral("-0,333333333333333") << both;
    QTest::newRow("longest result, 22 characters")
        << QStringLiteral("-1,23456789012345E-100") << liberation;
    QTest::newRow("largest double") << QStringLiteral("-1,79769313486231E+308") << liberation;
    QTest::newRow("wide digits") << QStringLiteral("-8,88888888888888E+288") << liberation;
    // The empty list means that this text is too wide at full size in both faces, yet it must
    // still be shown whole in a smaller font.
    QTest::newRow("typed number of 25 characters")
        << QStringLiteral("-8888888888888888888888,8") << QStringList();
}

// "fullSizeIn": the faces in which the text fits at the label's own size. DejaVu Sans, which
// the label gets where Liberation Sans is missing, is wider; there it is drawn smaller.
void ReadoutTest::resultTextsShowWhole() {
    QFETCH(QString, text);
    QFETCH(QStringList, fullSizeIn);
    ui::Calculator window;
    auto* label = window.findChild<ui::ReadoutLabel*>(QStringLiteral("Readout"));
    const QRect before = label->geometry();
    window.SetReadoutText(text.toStdString());
    // QFontInfo names the face really in use, while the label's font may only name the one asked
    // for. A third face is refused below because the table has no expectations for it.
    const QString face = QFontInfo(label->font()).family();
    QVERIFY2(face == QStringLiteral("Liberation Sans") || face == QStringLiteral("DejaVu Sans"),
             qPrintable(face));

    const ui::FittedText fit = label->fitted();
    QCOMPARE(fit.shown, text);
    QVERIFY(QFontMetricsF(fit.font, label).horizontalAdvance(fit.shown) <= label->textWidth());
    QVERIFY(fit.font.pointSizeF() >= ui::kReadoutMinimumPoints);
    QCOMPARE(fit.font.weight(), label->font().weight());
    // Checked both ways: a text that fits must not be shrunk, and one that does not must be. In
    // DejaVu Sans "0," keeps the label's size, while "-1,79769313486231E+308" has to get a smaller
    // one.
    QCOMPARE(fit.font.pointSizeF() == label->font().pointSizeF(), fullSizeIn.contains(face));
    QCOMPARE(label->geometry(), before);
}

void ReadoutTest::longTypedNumbersShowTheirLastDigits() {
    ui::Calculator window;
    auto* label = window.findChild<ui::ReadoutLabel*>(QStringLiteral("Readout"));
    const QRect before = label->geometry();
    const QString typed = QStringLiteral("1234567890123456789012345678901234567890,5");
    window.SetReadoutText(typed.toStdString());

    const ui::FittedText fit = label->fitted();
    // These 42 characters do not fit even in the smallest font allowed, so the text is cut only
    // once shrinking has reached its limit.
    QCOMPARE(fit.font.pointSizeF(), ui::kReadoutMinimumPoints);
    QVERIFY(fit.shown.startsWith(kEllipsis));
    const QString tail = fit.shown.mid(kEllipsis.size());
    // Every string ends with the empty string, so without a least length the next check would pass
    // with no digits shown.
    QVERIFY(tail.size() >= 10);
    QVERIFY2(typed.endsWith(tail), qPrintable(fit.shown));
    QVERIFY(QFontMetricsF(fit.font, label).horizontalAdvance(fit.shown) <= label->textWidth());
    QCOMPARE(label->text(), typed);
    QCOMPARE(label->geometry(), before);
}

void ReadoutTest::theEngineKeepsTheWholeTypedNumber() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    QStringList keys;
    // Gives 1 to 9 and then 0, three times over, which makes 30 digits.
    for (int i = 0; i < 30; ++i) keys.append(QString::number((i + 1) % 10));
    keys.append(QStringLiteral("+"));
    keys.append(QStringLiteral("1"));
    keys.append(QStringLiteral("="));
    pressKeys(window, keys.mid(0, 30));
    QCOMPARE(readout(window), QStringLiteral("123456789012345678901234567890,"));
    pressKeys(window, keys.mid(30));
    // Thirty digits give the exponent 29; a digit lost on the way would lower it. The added 1 is
    // far below the 15 digits shown, whose last is rounded up from 5 to 6.
    QCOMPARE(readout(window), QStringLiteral("1,23456789012346E+29"));
}

QUORVANE_WINDOW_TEST_MAIN(ReadoutTest)
#include "tst_readout.moc"
