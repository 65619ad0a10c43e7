#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <array>
#include <cstdlib>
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
    // Handed over at the end of the helper's part before QApplication: it has all come first.
    ui::FaceCoverage fonts = warmUp.fonts();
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
