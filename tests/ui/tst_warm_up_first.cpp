#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "face_coverage.hpp"
#include "layout.hpp"
#include "look.hpp"
#include "warm_up.hpp"
#include "window_test_support.hpp"

using namespace ui_test;

namespace {

// What Qt said while the program started, before the test's own logging took over.
QStringList& startMessages() {
    static QStringList messages;
    return messages;
}

void keepStartMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    startMessages().append(text);
}

// An application-wide filter, as Qt's accessibility bridge installs one to echo the keys a
// user presses to a screen reader: the keys it sees on their way to `target`.
class KeysSeen : public QObject {
  public:
    explicit KeysSeen(const QObject& target) : target_(target) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    [[nodiscard]] QList<int> keys() const { return keys_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &target_ && event->type() == QEvent::KeyPress)
            keys_.append(static_cast<QKeyEvent*>(event)->key());
        return false;
    }

  private:
    const QObject& target_;
    QList<int> keys_;
};

// Whether every thread but this one sleeps on a futex: the helper, once it has done all it does
// before QApplication, waits so for the bus decision.
bool othersAsleep() {
    const std::string self = std::to_string(gettid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;
        std::ifstream wchan(task.path() / "wchan");
        std::string waitingIn;
        wchan >> waitingIn;
        if (waitingIn.find("futex") == std::string::npos) return false;
    }
    return true;
}

}  // namespace

// The warm-up's helper with the whole of its part done before QApplication exists, as when the
// main thread is held up at the start: Qt still takes the main thread for its own, and the
// window works as in the program.
class WarmUpFirstTest : public QObject {
    Q_OBJECT
  public:
    explicit WarmUpFirstTest(ui::FaceCoverage fonts) : fonts_(std::move(fonts)) {}

  private slots:
    void qtStartedWithoutAWord();
    void keysReachAnApplicationWideFilterAndTheWindowCalculates();

  private:
    ui::FaceCoverage fonts_;
};

void WarmUpFirstTest::qtStartedWithoutAWord() {
    QVERIFY2(startMessages().isEmpty(), qPrintable(startMessages().join(QLatin1Char('\n'))));
}

void WarmUpFirstTest::keysReachAnApplicationWideFilterAndTheWindowCalculates() {
    ui::Calculator window(fonts_);
    QVERIFY(showAndActivate(window));
    const auto key = calc::keyByCaption("5");
    QVERIFY(key.has_value());
    auto* five = window.findChild<QPushButton*>(ui::toQString(key->controlName));
    QVERIFY(five != nullptr);
    five->setFocus(Qt::TabFocusReason);
    const KeysSeen seen(*five);
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    QCOMPARE(seen.keys(), QList<int>{Qt::Key_Space});
    pressKeys(window, captionsIn("+ 3 ="));
    QCOMPARE(readout(window), QStringLiteral("8"));
}

int main(int argc, char* argv[]) {
    // A runtime folder of its own, so that Qt has nothing to say about a missing one.
    std::array<char, 32> runtime{"/tmp/warm-up-first-XXXXXX"};
    if (mkdtemp(runtime.data()) == nullptr) qFatal("no runtime folder");
    setenv("XDG_RUNTIME_DIR", runtime.data(), 1);
    qInstallMessageHandler(keepStartMessage);
    ui::WarmUp warmUp(ui::kCalculatorFont.faces.front());
    // Generous: only lets the helper's part before QApplication come first, all of it.
    for (int waited = 0; !othersAsleep() && waited < 10'000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ui::FaceCoverage fonts = warmUp.fonts().face;
    QApplication app(argc, argv);
    warmUp.applicationStarted(QGuiApplication::platformName().toStdString());
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    ui::installLook();
    WarmUpFirstTest test(std::move(fonts));
    QTEST_SET_MAIN_SOURCE_PATH
    const int status = QTest::qExec(&test, argc, argv);
    warmUp.finish();
    rmdir(runtime.data());
    return status;
}

#include "tst_warm_up_first.moc"
