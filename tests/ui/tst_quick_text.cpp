/*
 * Draws the same text once with QPainter::drawText and once with ui::QuickText and compares the
 * two images pixel for pixel, then checks which requests canDraw() turns down. initTestCase()
 * loads one QuickText into quick_, which the data-driven tests share. Where loading fails the
 * whole run is skipped, so those tests use quick_ without checking it.
 */
#include <QImage>
#include <QPainter>
#include <QTest>
#include <optional>

#include "face_coverage.hpp"
#include "quick_text.hpp"
#include "window_test_support.hpp"

using namespace ui_test;

namespace {

const std::string_view kFirstFace = ui::kCalculatorFont.faces.front();
// 96 dots per inch divided by 0.0254 metres per inch is 3779.5, rounded to the whole number QImage
// takes.
constexpr int kDotsPerMeterAt96Dpi = 3780;

// A white image of 220 by 30 logical pixels; at a ratio of 2 it has 440 by 60 device pixels. The
// resolution is set by hand because a font sized in points gets its pixel size from the device it
// is drawn on.
QImage canvas(qreal devicePixelRatio = 1) {
    QImage image(QSize(220, 30) * devicePixelRatio, QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    image.setDotsPerMeterX(kDotsPerMeterAt96Dpi);
    image.setDotsPerMeterY(kDotsPerMeterAt96Dpi);
    // A new QImage has undefined contents, so without the fill two canvases could differ before
    // anything is drawn.
    image.fill(Qt::white);
    return image;
}

QFont keyFont() { return ui::makeFont(ui::kCalculatorFont, ui::Faces::FirstOnly); }
QFont readoutFont() { return ui::makeFont(ui::kReadout.font, ui::Faces::FirstOnly); }

}  // namespace

class QuickTextTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void drawsWhatQtsOwnTextPathDraws_data();
    void drawsWhatQtsOwnTextPathDraws();
    void leavesToQtWhatItCouldNotDrawAlike_data();
    void leavesToQtWhatItCouldNotDrawAlike();
    void needsTheFacesOwnBoldFile();

  private:
    std::optional<ui::QuickText> quick_;
};

void QuickTextTest::initTestCase() {
    quick_ = ui::QuickText::load(ui::FaceCoverage::of(kFirstFace));
    // A skip in initTestCase() skips the remaining tests too, so none of them meets an empty
    // quick_.
    if (!quick_) QSKIP("the font table's first face has no bold file here");
}

void QuickTextTest::drawsWhatQtsOwnTextPathDraws_data() {
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");
    const int readout = Qt::AlignRight | Qt::AlignVCenter;
    for (const calc::KeySpec& key : calc::kKeypad) {
        QTest::addRow("key %s", key.controlName.data())
            << keyFont() << ui::toQString(key.caption) << int(Qt::AlignCenter);
    }
    for (const char* text : {"0,", "0.", "-1234567,89", "1,5E+20", "-inf", "nan"}) {
        QTest::addRow("readout %s", text) << readoutFont() << QString::fromUtf8(text) << readout;
    }
    QTest::newRow("left") << readoutFont() << QStringLiteral("42") << int(Qt::AlignVCenter);
}

void QuickTextTest::drawsWhatQtsOwnTextPathDraws() {
    QFETCH(QFont, font);
    QFETCH(QString, text);
    QFETCH(int, alignment);
    const QRect place(3, 2, 200, 25);
    QImage byQt = canvas();
    {
        QPainter painter(&byQt);
        painter.setFont(font);
        painter.drawText(place, alignment, text);
    }
    QImage quick = canvas();
    // Asked before drawing: a refusal fails here and not as a difference in pixels.
    QVERIFY(quick_->canDraw(quick, font, text));
    {
        QPainter painter(&quick);
        quick_->draw(painter, font, place, alignment, text);
    }
    // Two blank images would also be equal, so the text must have left a mark on Qt's canvas
    // first.
    QVERIFY(byQt != canvas());
    QCOMPARE(quick, byQt);
}

void QuickTextTest::leavesToQtWhatItCouldNotDrawAlike_data() {
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<bool>("drawable");
    QTest::newRow("drawable") << keyFont() << QStringLiteral("CE") << 1.0 << true;
    // The Arabic decimal separator is not in the face; Qt draws it with a stand-in.
    QTest::newRow("missing character")
        << readoutFont() << QStringLiteral("0\u066B5") << 1.0 << false;
    QTest::newRow("nothing") << keyFont() << QString() << 1.0 << false;
    // The same font and text as the "drawable" row, so only the canvas's ratio can cause the
    // refusal. The rows below likewise keep "CE" and vary the font.
    QTest::newRow("scaled screen") << keyFont() << QStringLiteral("CE") << 2.0 << false;
    QFont list = ui::makeFont(ui::kCalculatorFont);
    QTest::newRow("list of faces") << list << QStringLiteral("CE") << 1.0 << false;
    QFont regular = keyFont();
    regular.setWeight(QFont::Normal);
    QTest::newRow("regular") << regular << QStringLiteral("CE") << 1.0 << false;
    QFont italic = keyFont();
    italic.setItalic(true);
    QTest::newRow("italic") << italic << QStringLiteral("CE") << 1.0 << false;
    QFont underlined = keyFont();
    underlined.setUnderline(true);
    QTest::newRow("underlined") << underlined << QStringLiteral("CE") << 1.0 << false;
}

void QuickTextTest::leavesToQtWhatItCouldNotDrawAlike() {
    QFETCH(QFont, font);
    QFETCH(QString, text);
    QFETCH(qreal, scale);
    QFETCH(bool, drawable);
    QCOMPARE(quick_->canDraw(canvas(scale), font, text), drawable);
}

void QuickTextTest::needsTheFacesOwnBoldFile() {
    // Neither a default-made coverage nor that of an unknown face may yield a QuickText; load()
    // answers with an empty optional.
    QVERIFY(!ui::QuickText::load(ui::FaceCoverage()));
    QVERIFY(!ui::QuickText::load(ui::FaceCoverage::of("No Such Face")));
}

QUORVANE_WINDOW_TEST_MAIN(QuickTextTest)
#include "tst_quick_text.moc"
