// The pictures compiled into the program: the same pixels as decoding the files in assets/,
// shown by the windows, and drawn without loading an image plugin.

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QTest>

#include "about_window.hpp"
#include "pictures.hpp"
#include "window_test_support.hpp"

using namespace ui_test;

namespace {

// Whether any of Qt's image format plugins is mapped into this process.
bool imagePluginLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains("/imageformats/");
}

// The colour `window` shows a few pixels inside its client area's top-left corner, where no
// label or key covers the picture.
QColor shownNearCorner(QWidget& window) {
    auto* area = window.findChild<QWidget*>(QStringLiteral("ClientArea"));
    if (area == nullptr) return {};
    return area->grab().toImage().pixelColor(2, 2);
}

}  // namespace

class PicturesTest : public QObject {
    Q_OBJECT
  private slots:
    void windowsShowThemWithoutAnImagePlugin();
    void eachIsWhatDecodingItsAssetGives_data();
    void eachIsWhatDecodingItsAssetGives();
};

void PicturesTest::windowsShowThemWithoutAnImagePlugin() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    ui::frmInfo about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));

    QCOMPARE(shownNearCorner(window), ui::toImage(ui::kMainPicture).pixelColor(2, 2));
    QCOMPARE(shownNearCorner(about), ui::toImage(ui::kAboutPicture).pixelColor(2, 2));
    QCOMPARE(window.windowIcon().pixmap(32, 32).toImage().convertToFormat(ui::kIcon.format),
             ui::toImage(ui::kIcon));
    QVERIFY2(!imagePluginLoaded(), "an image plugin was loaded to show the windows");
}

void PicturesTest::eachIsWhatDecodingItsAssetGives_data() {
    QTest::addColumn<const ui::DecodedPicture*>("picture");
    for (const ui::DecodedPicture* picture : ui::kEveryPicture)
        QTest::newRow(picture->asset.data()) << picture;
}

void PicturesTest::eachIsWhatDecodingItsAssetGives() {
    QFETCH(const ui::DecodedPicture*, picture);
    QImageReader reader(QStringLiteral(QUORVANE_ASSET_DIR "/") + ui::toQString(picture->asset));
    const QImage decoded = reader.read();
    QVERIFY2(!decoded.isNull(), qPrintable(reader.errorString()));
    const QImage compiledIn = ui::toImage(*picture);
    QCOMPARE(compiledIn.format(), decoded.format());
    QCOMPARE(compiledIn.size(), decoded.size());
    QCOMPARE(compiledIn.colorSpace(), decoded.colorSpace());
    QVERIFY2(compiledIn == decoded, "the compiled-in pixels differ from the decoded file's");
}

QUORVANE_WINDOW_TEST_MAIN(PicturesTest)
#include "tst_pictures.moc"
