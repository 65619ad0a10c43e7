#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <cmath>

#include "about_window.hpp"
#include "window_test_support.hpp"

using namespace ui_test;

namespace {

// WCAG 2's relative luminance and contrast ratio; 3:1 is its minimum for a focus indicator
// against what is next to it.
double luminance(QColor colour) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}
double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
constexpr double kMinimumFocusContrast = 3.0;

// A logical edge position on the device pixel grid, as the focus frame is laid on it.
int devicePixel(int logical, qreal scale) { return qRound(logical * scale); }

// The border ring of a framed window: its outer whole device pixels are in the border's
// colour, and nowhere inside the border's width does the window's light background show
// through between the border and the picture.
void checkBorderRing(const QImage& shot, qreal scale, QColor border, QColor background) {
    const int solid = std::max(1, int(std::floor(ui::kBorderPixels * scale)));
    const int band = int(std::ceil(ui::kBorderPixels * scale));
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const int depth = std::min({x, y, shot.width() - 1 - x, shot.height() - 1 - y});
            if (depth >= band) continue;
            const QColor pixel = shot.pixelColor(x, y);
            if (depth < solid && pixel.rgb() != border.rgb()) {
                QFAIL(qPrintable(QStringLiteral("border pixel %1,%2 is %3, want %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(pixel.name(), border.name())));
            }
            if (pixel.rgb() == background.rgb()) {
                QFAIL(qPrintable(
                    QStringLiteral("the window's background shows at %1,%2 inside the border")
                        .arg(x)
                        .arg(y)));
            }
        }
    }
}

struct ButtonEdges {
    int left, top, right, bottom;  // device pixels, inclusive
};
ButtonEdges deviceEdges(const QWidget& window, const QPushButton& button, qreal scale) {
    const QRect logical(button.mapTo(&window, QPoint(0, 0)), button.size());
    return {devicePixel(logical.left(), scale), devicePixel(logical.top(), scale),
            devicePixel(logical.left() + logical.width(), scale) - 1,
            devicePixel(logical.top() + logical.height(), scale) - 1};
}

// The focus frame along the inside of `button`'s edges in a picture of `window`, in the middle
// of each side: the outer band and then the inner line across their whole widths, the inner
// line in contrast with the button's face, and the outside of the button in contrast with one
// of the two.
void checkFocusFrame(const QImage& shot, qreal scale, const QWidget& window,
                     const QPushButton& button) {
    const ButtonEdges edges = deviceEdges(window, button, scale);
    const int outerWidth = ui::focusFrameWidth(ui::kFocusFrame.outerPixels, scale);
    const int innerWidth = ui::focusFrameWidth(ui::kFocusFrame.innerPixels, scale);
    const QColor outer = ui::colourFromBgr(ui::kFocusFrame.outer);
    const QColor inner = ui::colourFromBgr(ui::kFocusFrame.inner);
    const int midX = (edges.left + edges.right) / 2;
    const int midY = (edges.top + edges.bottom) / 2;
    struct Side {
        const char* name;
        QPoint edge;     // the frame's outermost pixel
        QPoint inwards;  // one device pixel towards the face
    };
    const QString where = button.objectName().isEmpty() ? button.text() : button.objectName();
    for (const Side& side :
         {Side{"top", {midX, edges.top}, {0, 1}}, Side{"bottom", {midX, edges.bottom}, {0, -1}},
          Side{"left", {edges.left, midY}, {1, 0}}, Side{"right", {edges.right, midY}, {-1, 0}}}) {
        for (int depth = 0; depth < outerWidth + innerWidth; ++depth) {
            const QColor want = depth < outerWidth ? outer : inner;
            const QColor pixel = shot.pixelColor(side.edge + side.inwards * depth);
            if (pixel.rgb() != want.rgb()) {
                QFAIL(qPrintable(QStringLiteral("%1 of %2: frame pixel %3 deep is %4, want %5")
                                     .arg(QLatin1String(side.name), where)
                                     .arg(depth)
                                     .arg(pixel.name(), want.name())));
            }
        }
        const QColor face =
            shot.pixelColor(side.edge + side.inwards * (outerWidth + innerWidth + 1));
        const QColor outside = shot.pixelColor(side.edge - side.inwards);
        const double faceContrast = contrast(inner, face);
        const double outsideContrast = std::max(contrast(outer, outside), contrast(inner, outside));
        if (faceContrast < kMinimumFocusContrast || outsideContrast < kMinimumFocusContrast) {
            QFAIL(qPrintable(QStringLiteral("%1 of %2: against the face %3 %4:1, against the "
                                            "outside %5 %6:1")
                                 .arg(QLatin1String(side.name), where, face.name())
                                 .arg(faceContrast, 0, 'f', 2)
                                 .arg(outside.name())
                                 .arg(outsideContrast, 0, 'f', 2)));
        }
    }
}

// No trace of the frame's colours at the middle of an unfocused button's top edge.
bool hasNoFocusFrame(const QImage& shot, qreal scale, const QWidget& window,
                     const QPushButton& button) {
    const ButtonEdges edges = deviceEdges(window, button, scale);
    const QPoint edge((edges.left + edges.right) / 2, edges.top);
    const int width = ui::focusFrameWidth(ui::kFocusFrame.outerPixels, scale) +
                      ui::focusFrameWidth(ui::kFocusFrame.innerPixels, scale);
    for (int depth = 0; depth < width; ++depth) {
        const QRgb pixel = shot.pixel(edge + QPoint(0, depth));
        if (pixel == ui::colourFromBgr(ui::kFocusFrame.outer).rgb() ||
            pixel == ui::colourFromBgr(ui::kFocusFrame.inner).rgb()) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Pictures of both windows and the warning box at the scale factor the test runs with
// (QT_SCALE_FACTOR), for people to look at. Checked: the layout stays in logical pixels, the
// picture has the device's resolution, the border has no seam, the focused button has its
// frame, and the warning icon is drawn at the device's resolution.
class ScreenshotTest : public QObject {
    Q_OBJECT
  private slots:
    void mainWindow();
    void aboutWindow();
    void warningBox();

  private:
    static QString fileFor(const char* window, qreal scale) {
        return QDir(QStringLiteral(QUORVANE_SCREENSHOT_DIR))
            .filePath(
                QStringLiteral("screenshot-%1-scale%2.png").arg(QLatin1String(window)).arg(scale));
    }
};

void ScreenshotTest::mainWindow() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    pressKeys(window, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                       QStringLiteral(","), QStringLiteral("4")});
    // The keyboard takes the focus on from the last key clicked.
    QTest::keyClick(&window, Qt::Key_Tab);
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QVERIFY(focused != nullptr);
    const qreal scale = window.devicePixelRatioF();
    const QPixmap shot = window.grab();
    QCOMPARE(shot.deviceIndependentSize().toSize(), window.size());
    QCOMPARE(shot.size(), window.size() * scale);
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("Number0"))->geometry(),
             ui::toPixels(keyNamed("Number0").rect));
    QVERIFY(shot.save(fileFor("main", scale)));

    const QImage image = shot.toImage();
    checkBorderRing(image, scale, window.palette().color(QPalette::Shadow),
                    window.palette().color(QPalette::Window));
    checkFocusFrame(image, scale, window, *focused);
    for (auto* other : window.findChildren<QPushButton*>()) {
        if (other != focused)
            QVERIFY2(hasNoFocusFrame(image, scale, window, *other),
                     qPrintable(other->objectName()));
    }
}

void ScreenshotTest::aboutWindow() {
    ui::frmInfo about;
    QVERIFY(showAndActivate(about));
    const qreal scale = about.devicePixelRatioF();
    const QPixmap shot = about.grab();
    QCOMPARE(shot.size(), about.size() * scale);
    QCOMPARE(about.findChild<QLabel*>(QStringLiteral("URL"))->geometry(),
             ui::toPixels(ui::kAboutLabels.back().rect));
    QVERIFY(shot.save(fileFor("about", scale)));

    const QImage image = shot.toImage();
    checkBorderRing(image, scale, about.palette().color(QPalette::Shadow),
                    about.palette().color(QPalette::Window));
    const auto* ok = about.findChild<QPushButton*>(ui::toQString(ui::kOkButton.controlName));
    QVERIFY(ok != nullptr && ok->hasFocus());
    checkFocusFrame(image, scale, about, *ok);
}

void ScreenshotTest::warningBox() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    pressKeys(window, {QStringLiteral("5"), QStringLiteral("/"), QStringLiteral("0")});
    bool seen = false;
    whenModalOpens(&window, [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box != nullptr);
        seen = true;
        const qreal scale = box->devicePixelRatioF();
        const QPixmap shot = box->grab();
        QCOMPARE(shot.size(), box->size() * scale);
        QVERIFY(shot.save(fileFor("warning", scale)));

        // Drawn for this device pixel ratio, not a smaller picture scaled up.
        const QPixmap icon = box->iconPixmap();
        const int iconSize = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
        QCOMPARE(icon.devicePixelRatio(), scale);
        QCOMPARE(icon.size(), QSize(iconSize, iconSize) * scale);
        const QImage iconImage = icon.toImage();
        const QColor fill = ui::colourFromBgr(ui::kWarningIcon.fill);
        qsizetype filled = 0;
        for (int y = 0; y < iconImage.height(); ++y) {
            for (int x = 0; x < iconImage.width(); ++x)
                filled += iconImage.pixelColor(x, y) == fill;
        }
        QVERIFY2(filled > iconImage.width() * iconImage.height() / 5,
                 qPrintable(QStringLiteral("%1 pixels in the fill colour").arg(filled)));
        // Round the triangle the box's background shows.
        for (const QPoint corner : {QPoint(0, 0), QPoint(iconImage.width() - 1, 0)}) {
            QCOMPARE(qAlpha(iconImage.pixel(corner)), 0);
        }

        auto* ok = qobject_cast<QPushButton*>(box->button(QMessageBox::Ok));
        QVERIFY(ok != nullptr && ok->hasFocus());
        checkFocusFrame(shot.toImage(), scale, *box, *ok);
    });
    pressKeys(window, {QStringLiteral("=")});
    QVERIFY(seen);
}

QUORVANE_WINDOW_TEST_MAIN(ScreenshotTest)
#include "tst_screenshots.moc"
