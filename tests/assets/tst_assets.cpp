// The committed pictures and icons: their headers byte by byte, and what Qt decodes from them.

#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QTest>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

QString assetPath(const QString& name) { return QStringLiteral(QUORVANE_ASSET_DIR "/") + name; }

QByteArray readAsset(const QString& name) {
    QFile file(assetPath(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

unsigned byteAt(const QByteArray& data, qsizetype at) {
    return static_cast<unsigned char>(data.at(at));
}
unsigned le16(const QByteArray& data, qsizetype at) {
    return byteAt(data, at) | byteAt(data, at + 1) << 8;
}
std::uint32_t le32(const QByteArray& data, qsizetype at) {
    return le16(data, at) | std::uint32_t{le16(data, at + 2)} << 16;
}
unsigned be16(const QByteArray& data, qsizetype at) {
    return byteAt(data, at) << 8 | byteAt(data, at + 1);
}

// What the marker segments in front of the first scan say.
struct JpegHeaders {
    std::optional<unsigned> jfifVersion;  // 0x0101 for 1.01
    std::vector<unsigned> frameMarkers;   // every SOFn seen
    bool exif = false;
    unsigned precision = 0, height = 0, width = 0, components = 0;
};

std::optional<JpegHeaders> parseJpeg(const QByteArray& data) {
    if (data.size() < 4 || be16(data, 0) != 0xFFD8) return std::nullopt;
    JpegHeaders headers;
    qsizetype at = 2;
    while (at + 4 <= data.size()) {
        if (byteAt(data, at) != 0xFF) return std::nullopt;
        const unsigned marker = byteAt(data, at + 1);
        const qsizetype length = be16(data, at + 2);
        const qsizetype body = at + 4;
        if (length < 2 || body + length - 2 > data.size()) return std::nullopt;
        if (marker == 0xDA)  // start of scan: the headers are over
            return headers;
        if (marker == 0xE0 && data.mid(body, 5) == QByteArray("JFIF", 5))
            headers.jfifVersion = be16(data, body + 5);
        if (marker == 0xE1 && data.mid(body, 4) == "Exif") headers.exif = true;
        // SOF0..SOF15, without DHT (C4), JPG (C8) and DAC (CC), which share the range.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            headers.frameMarkers.push_back(marker);
            headers.precision = byteAt(data, body);
            headers.height = be16(data, body + 1);
            headers.width = be16(data, body + 3);
            headers.components = byteAt(data, body + 5);
        }
        at = body + length - 2;
    }
    return std::nullopt;
}

double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relativeLuminance(QRgb rgb) {
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

QImage decode(const QString& name, const QByteArray& format) {
    QImageReader reader(assetPath(name), format);
    return reader.read();
}

}  // namespace

class AssetsTest : public QObject {
    Q_OBJECT

  private slots:
    void backgroundHeaders_data();
    void backgroundHeaders();
    void backgroundIsDark_data() { backgroundHeaders_data(); }
    void backgroundIsDark();
    void iconFileLayout();
    void iconDecodesWithTransparency();
    void themeIconSizes_data();
    void themeIconSizes();
};

void AssetsTest::backgroundHeaders_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("main window") << QStringLiteral("main-background.jpg");
    QTest::newRow("About window") << QStringLiteral("about-background.jpg");
}

void AssetsTest::backgroundHeaders() {
    QFETCH(QString, name);
    const std::optional<JpegHeaders> headers = parseJpeg(readAsset(name));
    QVERIFY2(headers, "not a JPEG with readable marker segments before its first scan");
    QVERIFY2(headers->jfifVersion, "no JFIF APP0 segment");
    QCOMPARE(*headers->jfifVersion, 0x0101u);
    QVERIFY2(!headers->exif, "carries an Exif segment");
    // Exactly one frame header, and it is baseline: progressive (C2) or extended ones are refused.
    QCOMPARE(headers->frameMarkers, std::vector<unsigned>{0xC0});
    QCOMPARE(headers->precision, 8u);
    QCOMPARE(headers->width, 400u);
    QCOMPARE(headers->height, 266u);
    QCOMPARE(headers->components, 3u);
}

void AssetsTest::backgroundIsDark() {
    QFETCH(QString, name);
    const QImage image = decode(name, "jpeg");
    QCOMPARE(image.size(), QSize(400, 266));
    // The windows write bright text anywhere on these pictures. A relative luminance of at most
    // 0.05 keeps even saturated red at better than 2.5:1 and light green at better than 7:1;
    // 4 x 4 blocks are averaged so single grain pixels do not count.
    constexpr int block = 4;
    constexpr double brightest = 0.05;
    for (int y = 0; y + block <= image.height(); y += block) {
        for (int x = 0; x + block <= image.width(); x += block) {
            double sum = 0;
            for (int dy = 0; dy < block; ++dy)
                for (int dx = 0; dx < block; ++dx)
                    sum += relativeLuminance(image.pixel(x + dx, y + dy));
            const double mean = sum / (block * block);
            if (mean > brightest)
                QFAIL(qPrintable(
                    QStringLiteral("block at %1,%2 has luminance %3").arg(x).arg(y).arg(mean)));
        }
    }
}

void AssetsTest::iconFileLayout() {
    const QByteArray ico = readAsset(QStringLiteral("calculator.ico"));
    // header 6, one directory entry 16, BITMAPINFOHEADER 40, 16 colours 64,
    // 32 rows of 4-bit pixels 512, 32 rows of 1-bit AND mask 128.
    QCOMPARE(ico.size(), 766);

    QCOMPARE(le16(ico, 0), 0u);  // reserved
    QCOMPARE(le16(ico, 2), 1u);  // an icon, not a cursor
    QCOMPARE(le16(ico, 4), 1u);  // one image

    QCOMPARE(byteAt(ico, 6), 32u);
    QCOMPARE(byteAt(ico, 7), 32u);
    QCOMPARE(byteAt(ico, 8), 16u);  // colours
    QCOMPARE(byteAt(ico, 9), 0u);
    QVERIFY(le16(ico, 10) <= 1u);   // planes
    QCOMPARE(le16(ico, 12), 4u);    // bits a pixel
    QCOMPARE(le32(ico, 14), 744u);  // image bytes
    QCOMPARE(le32(ico, 18), 22u);   // image offset

    constexpr qsizetype bmp = 22;
    QCOMPARE(le32(ico, bmp), 40u);
    QCOMPARE(le32(ico, bmp + 4), 32u);
    QCOMPARE(le32(ico, bmp + 8), 64u);  // colour bitmap and AND mask stacked
    QCOMPARE(le16(ico, bmp + 12), 1u);
    QCOMPARE(le16(ico, bmp + 14), 4u);
    QCOMPARE(le32(ico, bmp + 16), 0u);  // uncompressed
    QVERIFY(le32(ico, bmp + 32) == 0u || le32(ico, bmp + 32) == 16u);

    constexpr qsizetype andMask = bmp + 40 + 64 + 512;
    int transparent = 0;
    for (qsizetype i = andMask; i < ico.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) transparent += (byteAt(ico, i) >> bit) & 1;
    QVERIFY2(transparent > 0 && transparent < 32 * 32, "the AND mask hides nothing or everything");
}

void AssetsTest::iconDecodesWithTransparency() {
    const QImage icon =
        decode(QStringLiteral("calculator.ico"), "ico").convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(icon.size(), QSize(32, 32));
    QVERIFY(icon.hasAlphaChannel());
    for (const QPoint corner : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)})
        QCOMPARE(qAlpha(icon.pixel(corner)), 0);

    // A pocket calculator in cyan: the body's colour covers more of it than any other.
    QMap<QRgb, int> counts;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (qAlpha(icon.pixel(x, y)) == 255) ++counts[icon.pixel(x, y) & RGB_MASK];
    QRgb commonest = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(commonest)) commonest = it.key();
    QCOMPARE(QColor(commonest), QColor(0, 255, 255));

    // The theme's 32 px icon is the same picture, so a row-order or palette slip shows here.
    const QString themeIcon =
        QStringLiteral("icons/hicolor/32x32/apps/example.quorvane.Calculator.png");
    QCOMPARE(decode(themeIcon, "png").convertToFormat(QImage::Format_ARGB32), icon);
}

void AssetsTest::themeIconSizes_data() {
    QTest::addColumn<int>("size");
    for (const int size : {32, 48, 64, 128, 256}) QTest::addRow("%dx%d", size, size) << size;
}

void AssetsTest::themeIconSizes() {
    QFETCH(int, size);
    const QString name =
        QStringLiteral("icons/hicolor/%1x%1/apps/example.quorvane.Calculator.png").arg(size);
    const QImage icon = decode(name, "png");
    QVERIFY2(!icon.isNull(), qPrintable(name));
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
}

QTEST_GUILESS_MAIN(AssetsTest)
#include "tst_assets.moc"
