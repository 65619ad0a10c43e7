#include <sched.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTest>

#include "face_coverage.hpp"
#include "layout.hpp"
#include "warm_up.hpp"
#include "window_test_support.hpp"

namespace {

const std::string_view kFirstFace = ui::kCalculatorFont.faces.front();

// The connection QDBusConnection::sessionBus() opens, looked up by the name Qt gives it: asking
// for it by name opens nothing.
bool sessionBusOpen() {
    return QDBusConnection(QStringLiteral("qt_default_session_bus")).isConnected();
}

qsizetype threadsRunning() {
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

// The main thread held to the one CPU it is on while it lives, as a program started on one.
class HeldToOneCpu {
  public:
    HeldToOneCpu() {
        sched_getaffinity(0, sizeof given_, &given_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~HeldToOneCpu() { sched_setaffinity(0, sizeof given_, &given_); }
    HeldToOneCpu(const HeldToOneCpu&) = delete;
    HeldToOneCpu& operator=(const HeldToOneCpu&) = delete;

  private:
    cpu_set_t given_{};
};

int cpusGiven() {
    cpu_set_t given;
    return sched_getaffinity(0, sizeof given, &given) == 0 ? CPU_COUNT(&given) : 0;
}

}  // namespace

// Runs inside a session bus of its own (dbus-run-session), so that whether the helper opened
// the connection shows: the cases that must not open it come first.
class WarmUpTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void itHandsOverTheFontMeasureOnce();
    void theSessionBusIsOpenedWhereTheAccessibilityBridgeUsesIt_data();
    void theSessionBusIsOpenedWhereTheAccessibilityBridgeUsesIt();
    void noPlatformWithoutAtSpiGetsTheBusOpened();
    void anAtSpiBusOfItsOwnLeavesTheSessionBusAlone();
    void onOneCpuTheWorkIsDoneWithoutAThread();
    void onX11TheBusIsOpenWhenTheHelperEnds();
};

void WarmUpTest::initTestCase() {
    // Without a bus to reach, a connection attempt could fail, and the tests that expect none
    // would pass for the wrong reason.
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
             "run inside a session bus (dbus-run-session)");
    QVERIFY(!sessionBusOpen());
}

void WarmUpTest::itHandsOverTheFontMeasureOnce() {
    ui::WarmUp warmUp(kFirstFace);
    if (!ui::FaceCoverage::of(kFirstFace).covers(kFirstFace, QStringLiteral("0"))) {
        QSKIP("the font table's first face is not installed here");
    }
    const ui::FaceCoverage handed = warmUp.fonts().face;
    QVERIFY(handed.covers(kFirstFace, QStringLiteral("0")));
    QVERIFY(!warmUp.fonts().face.covers(kFirstFace, QStringLiteral("0")));
    // With its bold file's contents, so that the keys' font is made from memory.
    if (handed.boldFile().empty()) QSKIP("the first face has no bold file of its own here");
    QFile bold(QString::fromStdString(handed.boldFile()));
    QVERIFY(bold.open(QIODevice::ReadOnly));
    QCOMPARE(handed.boldFont(), bold.readAll());
}

void WarmUpTest::theSessionBusIsOpenedWhereTheAccessibilityBridgeUsesIt_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("spiBus");
    QTest::addColumn<bool>("opened");
    QTest::newRow("X11") << QStringLiteral("xcb") << QString() << true;
    QTest::newRow("Wayland") << QStringLiteral("wayland") << QString() << true;
    QTest::newRow("Wayland through EGL") << QStringLiteral("wayland-egl") << QString() << true;
    QTest::newRow("offscreen") << QStringLiteral("offscreen") << QString() << false;
    QTest::newRow("minimal") << QStringLiteral("minimal") << QString() << false;
    // The same platform as the first row; the address alone turns the answer to false.
    QTest::newRow("X11, a bus named")
        << QStringLiteral("xcb") << QStringLiteral("unix:path=/run/a11y") << false;
}

void WarmUpTest::theSessionBusIsOpenedWhereTheAccessibilityBridgeUsesIt() {
    QFETCH(QString, platform);
    QFETCH(QString, spiBus);
    QFETCH(bool, opened);
    // Asks the function directly with names, so the table can list platforms the test is not
    // running on.
    QCOMPARE(ui::accessibilityUsesSessionBus(platform.toStdString(), spiBus.toStdString()), opened);
}

void WarmUpTest::noPlatformWithoutAtSpiGetsTheBusOpened() {
    for (const char* platform : {"offscreen", "minimal"}) {
        ui::WarmUp warmUp(kFirstFace);
        warmUp.applicationStarted(platform);
        warmUp.finish();
        QVERIFY2(!sessionBusOpen(), platform);
    }
    // Never told: the helper ends without it.
    { const ui::WarmUp untold(kFirstFace); }
    // The inner block has destroyed the helper by now, so its end is covered as well.
    QVERIFY(!sessionBusOpen());
}

void WarmUpTest::anAtSpiBusOfItsOwnLeavesTheSessionBusAlone() {
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/a11y");
    ui::WarmUp warmUp(kFirstFace);
    warmUp.applicationStarted("xcb");
    warmUp.finish();
    // Comes before the check because a failing QVERIFY returns at once. The variable would then
    // stay set for the next test, which expects "xcb" to open the bus.
    qunsetenv("AT_SPI_BUS_ADDRESS");
    QVERIFY(!sessionBusOpen());
}

// Two threads on one CPU would only take turns: the main thread measures the fonts itself
// and leaves the bus to the accessibility bridge.
void WarmUpTest::onOneCpuTheWorkIsDoneWithoutAThread() {
    const HeldToOneCpu held;
    const qsizetype before = threadsRunning();
    ui::WarmUp warmUp(kFirstFace);
    QCOMPARE(threadsRunning(), before);
    warmUp.applicationStarted("xcb");
    const ui::FaceCoverage handed = warmUp.fonts().face;
    warmUp.finish();
    QVERIFY(!sessionBusOpen());
    if (ui::FaceCoverage::of(kFirstFace).covers(kFirstFace, QStringLiteral("0")))
        QVERIFY(handed.covers(kFirstFace, QStringLiteral("0")));
}

void WarmUpTest::onX11TheBusIsOpenWhenTheHelperEnds() {
    if (cpusGiven() < 2) QSKIP("one CPU here: the warm-up makes no thread");
    ui::WarmUp warmUp(kFirstFace);
    warmUp.applicationStarted("xcb");
    warmUp.finish();
    QVERIFY(sessionBusOpen());
}

QUORVANE_WINDOW_TEST_MAIN(WarmUpTest)
#include "tst_warm_up.moc"
