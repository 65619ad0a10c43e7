/*
 * Checks that a window which names one font face draws the same pixels as a window which names the
 * whole list of faces. ui::FaceCoverage measures what a face can draw; a ui::Calculator built with
 * that measure may use the single face, one built without it keeps the list. The picture tests put
 * both windows into the same state, grab them through shown() and compare the images. Everything
 * depends on the table's first face being installed, so initTestCase skips the whole class where
 * it is missing.
 */
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QTest>

#include "face_coverage.hpp"
#include "numeric_locale_guard.hpp"
#include "readout_label.hpp"
#include "window_test_support.hpp"

using namespace ui_test;

namespace {

const std::string_view kFirstFace = ui::kCalculatorFont.faces.front();

// Keeps the table's order, which counts: QStringList compares element by element, and font
// families are tried in that order.
QStringList listed(const ui::FontSpec& font) {
    QStringList faces;
    for (const std::string_view face : font.faces) faces.append(ui::toQString(face));
    return faces;
}

// One fixed format for both sides, because QImage treats images of different formats as unequal,
// and RGB32 leaves alpha out of the comparison.
QImage shown(ui::Calculator& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class FacesTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void aFaceCoversWhatAllItsStylesDraw_data();
    void aFaceCoversWhatAllItsStylesDraw();
    void theMainWindowNamesTheFirstFaceAloneOnlyWhereItDrawsEverything();
    void oneFaceDrawsTheWindowPixelForPixelAsTheList_data();
    void oneFaceDrawsTheWindowPixelForPixelAsTheList();
    void oneFaceDrawsFocusedAndPressedKeysAsTheList_data();
    void oneFaceDrawsFocusedAndPressedKeysAsTheList();
    void theReadoutDecidesAtItsEdgeOnceForBothPaths_data();
    void theReadoutDecidesAtItsEdgeOnceForBothPaths();
};

void FacesTest::initTestCase() {
    if (!ui::FaceCoverage::of(kFirstFace).covers(kFirstFace, QStringLiteral("0"))) {
        QSKIP("the font table's first face is not installed here");
    }
}

void FacesTest::aFaceCoversWhatAllItsStylesDraw_data() {
    // The coverage is taken of "measured" and then questioned about "asked"; the two differ in the
    // row "another face" alone.
    QTest::addColumn<QString>("measured");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("covered");
    const QString first = ui::toQString(kFirstFace);
    const QString dejaVu = QStringLiteral("DejaVu Sans");
    QTest::newRow("captions") << first << first << QStringLiteral("0123456789,+-X/=%CE") << true;
    QTest::newRow("umlaut") << first << first << QStringLiteral("Über Beenden") << true;
    QTest::newRow("readout text") << first << first << QStringLiteral("-1,5E+308 inf nan") << true;
    // An empty text counts as covered by an installed face, but not by a missing one, as the last
    // row shows.
    QTest::newRow("nothing") << first << first << QString() << true;
    // The Arabic decimal separator of ps_AF, which a stand-in draws.
    QTest::newRow("arabic separator") << first << first << QStringLiteral("0\u066B5") << false;
    // DejaVu Sans has it upright, but not in its oblique styles: Qt could pick one of those.
    QTest::newRow("a style without it") << dejaVu << dejaVu << QStringLiteral("0\u066B5") << false;
    QTest::newRow("in every style") << dejaVu << dejaVu << QStringLiteral("0,5") << true;
    // initTestCase has already shown that the first face draws "0", so the false here comes from
    // asking about a face other than the measured one.
    QTest::newRow("another face") << dejaVu << first << QStringLiteral("0") << false;
    QTest::newRow("not installed")
        << QStringLiteral("No Such Face") << QStringLiteral("No Such Face") << QString() << false;
}

void FacesTest::aFaceCoversWhatAllItsStylesDraw() {
    QFETCH(QString, measured);
    QFETCH(QString, asked);
    QFETCH(QString, text);
    QFETCH(bool, covered);
    const ui::FaceCoverage coverage = ui::FaceCoverage::of(measured.toStdString());
    QCOMPARE(coverage.covers(asked.toStdString(), text), covered);
}

void FacesTest::theMainWindowNamesTheFirstFaceAloneOnlyWhereItDrawsEverything() {
    const ui::FaceCoverage first = ui::FaceCoverage::of(kFirstFace);
    // families() gives the names the font was asked for, not what the system resolved them to, so
    // this shows whether the window named one face or the list.
    const auto fontsOf = [](const ui::Calculator& window) {
        const auto* key = window.findChild<QPushButton*>(QStringLiteral("Number0"));
        const auto* shown = window.findChild<QLabel*>(ui::toQString(ui::kReadout.controlName));
        return std::pair{key->font().families(), shown->font().families()};
    };
    {
        const ui::Calculator window(first);
        const auto [keys, readout] = fontsOf(window);
        QCOMPARE(keys, QStringList{ui::toQString(kFirstFace)});
        QCOMPARE(readout, QStringList{ui::toQString(kFirstFace)});
        // QFontInfo gives the family really used, which shows that the single name was not
        // answered with a substitute.
        QCOMPARE(QFontInfo(window.font()).family(), ui::toQString(kFirstFace));
    }
    {
        // Without a measure, and with a separator the face lacks, the list stays whole.
        const ui::Calculator unmeasured;
        QCOMPARE(fontsOf(unmeasured),
                 std::pair(listed(ui::kCalculatorFont), listed(ui::kReadout.font)));
        // The locale must be set before the window below is built, since its fonts are read
        // straight after construction. The same measure as above is passed in, so the separator
        // makes the difference.
        const test_support::NumericLocaleGuard locale;
        QVERIFY2(locale.set("ps_AF.UTF-8"), "ps_AF.UTF-8 is not installed (tools/setup.sh)");
        const ui::Calculator arabic(first);
        QCOMPARE(fontsOf(arabic),
                 std::pair(listed(ui::kCalculatorFont), listed(ui::kReadout.font)));
    }
}

void FacesTest::oneFaceDrawsTheWindowPixelForPixelAsTheList_data() {
    QTest::addColumn<QString>("text");
    // Empty means that SetReadoutText is not called and both windows keep their start text.
    QTest::newRow("start") << QString();
    QTest::newRow("long number") << QStringLiteral("-1,23456789012345E+308");
    QTest::newRow("overflow") << QStringLiteral("-inf");
}

void FacesTest::oneFaceDrawsTheWindowPixelForPixelAsTheList() {
    QFETCH(QString, text);
    ui::Calculator oneFace(ui::FaceCoverage::of(kFirstFace));
    ui::Calculator list;
    if (!text.isEmpty()) {
        oneFace.SetReadoutText(text.toStdString());
        list.SetReadoutText(text.toStdString());
    }
    // Comes before the pictures, so that a mismatch there is not just a different text.
    QCOMPARE(readout(oneFace), readout(list));
    const QImage drawn = shown(oneFace);
    // Two null images would compare equal and let the test pass with nothing drawn.
    QVERIFY(!drawn.isNull());
    QCOMPARE(drawn, shown(list));
}

void FacesTest::oneFaceDrawsFocusedAndPressedKeysAsTheList_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("held");
    // The first frame: "0" has the focus.
    QTest::newRow("0 focused") << QStringLiteral("Number0") << false;
    QTest::newRow("0 held down") << QStringLiteral("Number0") << true;
    QTest::newRow("CE held down") << QStringLiteral("CancelEntry") << true;
    QTest::newRow("Beenden held down") << QStringLiteral("BeendenButn") << true;
}

// Shown and active, as a person sees it: the key has the focus and, held, is drawn sunken.
void FacesTest::oneFaceDrawsFocusedAndPressedKeysAsTheList() {
    QFETCH(QString, key);
    QFETCH(bool, held);
    // Shows one window, brings the key into the wanted state and grabs it. A window that does not
    // become active, or a key in the wrong state, gives a null image, which the caller turns into
    // a failure.
    const auto drawn = [&](ui::Calculator& window) {
        if (!showAndActivate(window)) return QImage();
        auto* button = window.findChild<QPushButton*>(key);
        if (held) QTest::mousePress(button, Qt::LeftButton);
        // Without a press nothing here moves the focus, so a row with held = false works just for
        // the key that has the focus from the start, "0".
        const bool asSaid = button->hasFocus() && button->isDown() == held;
        const QImage image = asSaid ? shown(window) : QImage();
        // Let go off the key, so that it is not clicked.
        if (held) QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-10, -10));
        // One window at a time can be active and hold the focus, so this one goes before the next
        // is shown.
        window.hide();
        return image;
    };
    ui::Calculator oneFace(ui::FaceCoverage::of(kFirstFace));
    ui::Calculator list;
    const QImage quick = drawn(oneFace);
    QVERIFY(!quick.isNull());
    QCOMPARE(quick, drawn(list));
}

void FacesTest::theReadoutDecidesAtItsEdgeOnceForBothPaths_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    // The second text is wider by its leading "-" and has "-" in place of "+" in the exponent;
    // that is enough to cross the edge.
    QTest::newRow("just fits") << QStringLiteral("1,555555555555555E+308") << true;
    QTest::newRow("just too wide") << QStringLiteral("-1,555555555555555E-308") << false;
}

// A text within a pixel of the readout's inner width: the quick text draws it where it fits
// at the label's own size, and the window shows what Qt's own path shows.
void FacesTest::theReadoutDecidesAtItsEdgeOnceForBothPaths() {
    QFETCH(QString, text);
    QFETCH(bool, fits);
    ui::Calculator oneFace(ui::FaceCoverage::of(kFirstFace));
    ui::Calculator list;
    oneFace.SetReadoutText(text.toStdString());
    list.SetReadoutText(text.toStdString());
    const auto* label =
        oneFace.findChild<ui::ReadoutLabel*>(ui::toQString(ui::kReadout.controlName));
    // Positive when the text is wider than the room: 0.4 would mean 0.4 pixels too wide. The label
    // is passed along so that the metrics use its resolution.
    const qreal beyond =
        QFontMetricsF(label->font(), label).horizontalAdvance(text) - label->textWidth();
    // Guards the rows themselves: if the font or the label's width changes, these texts may no
    // longer lie at the edge and others have to be chosen.
    QVERIFY2(qAbs(beyond) < 1, qPrintable(QString::number(beyond)));

    const ui::FittedText fit = label->fitted();
    // An unchanged point size means the text was not shrunk. The quick text must be there in
    // exactly that case, so both answers have to agree with "fits".
    QCOMPARE(fit.font.pointSizeF() == label->font().pointSizeF(), fits);
    QCOMPARE(fit.quick != nullptr, fits);
    QCOMPARE(shown(oneFace), shown(list));
}

QUORVANE_WINDOW_TEST_MAIN(FacesTest)
#include "tst_faces.moc"
