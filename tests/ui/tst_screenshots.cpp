#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "about_window.hpp"
#include "window_test_support.hpp"

using namespace ui_test;

// Pictures of both windows at the scale factor the test runs with (QT_SCALE_FACTOR), for
// people to look at; the checks are that the layout stays in logical pixels and the picture
// has the device's resolution.
class ScreenshotTest : public QObject {
    Q_OBJECT
  private slots:
    void mainWindow();
    void aboutWindow();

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
    const qreal scale = window.devicePixelRatioF();
    const QPixmap shot = window.grab();
    QCOMPARE(shot.deviceIndependentSize().toSize(), window.size());
    QCOMPARE(shot.size(), window.size() * scale);
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("Number0"))->geometry(),
             ui::toPixels(keyNamed("Number0").rect));
    QVERIFY(shot.save(fileFor("main", scale)));
}

void ScreenshotTest::aboutWindow() {
    ui::frmInfo about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const qreal scale = about.devicePixelRatioF();
    const QPixmap shot = about.grab();
    QCOMPARE(shot.size(), about.size() * scale);
    QCOMPARE(about.findChild<QLabel*>(QStringLiteral("URL"))->geometry(),
             ui::toPixels(ui::kAboutLabels.back().rect));
    QVERIFY(shot.save(fileFor("about", scale)));
}

QTEST_MAIN(ScreenshotTest)
#include "tst_screenshots.moc"
