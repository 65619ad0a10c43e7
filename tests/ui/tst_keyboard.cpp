#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "window_test_support.hpp"

using namespace ui_test;

namespace {

struct KeyStroke {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// Every window takes the same keys: Space, Enter and keypad Enter press the focused button,
// Enter with any modifier as Qt's message box has it, and no other key means anything.
// `escapePresses` is the one exception, the message box's: Escape answers it, as on every desktop.
void addKeyRows(bool escapePresses = false) {
    QTest::addColumn<KeyStroke>("stroke");
    QTest::addColumn<bool>("presses");
    const auto row = [](const char* name, Qt::Key key, Qt::KeyboardModifiers modifiers,
                        bool presses) {
        QTest::newRow(name) << KeyStroke{key, modifiers} << presses;
    };
    row("Space", Qt::Key_Space, Qt::NoModifier, true);
    row("Enter", Qt::Key_Return, Qt::NoModifier, true);
    row("keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true);
    row("digit 7", Qt::Key_7, Qt::NoModifier, false);
    row("keypad digit 7", Qt::Key_7, Qt::KeypadModifier, false);
    row("plus", Qt::Key_Plus, Qt::NoModifier, false);
    row("keypad plus", Qt::Key_Plus, Qt::KeypadModifier, false);
    row("equals", Qt::Key_Equal, Qt::NoModifier, false);
    row("comma", Qt::Key_Comma, Qt::NoModifier, false);
    row("percent", Qt::Key_Percent, Qt::ShiftModifier, false);
    row("letter C", Qt::Key_C, Qt::NoModifier, false);
    row("Backspace", Qt::Key_Backspace, Qt::NoModifier, false);
    row("Delete", Qt::Key_Delete, Qt::NoModifier, false);
    row("Escape", Qt::Key_Escape, Qt::NoModifier, escapePresses);
    row("F1", Qt::Key_F1, Qt::NoModifier, false);
    row("Shift+Enter", Qt::Key_Return, Qt::ShiftModifier, true);
    row("Ctrl+keypad Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true);
}

void strike(QWidget& window, const KeyStroke& stroke) {
    QTest::keyClick(window.windowHandle(), stroke.key, stroke.modifiers);
}

void focusKey(ui::Calculator& window, std::string_view controlName) {
    window.findChild<QPushButton*>(ui::toQString(controlName))->setFocus(Qt::TabFocusReason);
}

QString focusName() {
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
}

}  // namespace

Q_DECLARE_METATYPE(KeyStroke)

// The keyboard presses the focused button the way desktops do, and does nothing else.
class KeyboardTest : public QObject {
    Q_OBJECT
  private slots:
    void onAKeyOfTheMainWindow_data() { addKeyRows(); }
    void onAKeyOfTheMainWindow();
    void onTheAboutWindowsOk_data() { addKeyRows(); }
    void onTheAboutWindowsOk();
    void onTheWarningBoxsOk_data() { addKeyRows(true); }
    void onTheWarningBoxsOk();
};

void KeyboardTest::onAKeyOfTheMainWindow() {
    QFETCH(KeyStroke, stroke);
    QFETCH(bool, presses);
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    focusKey(window, "Number5");
    strike(window, stroke);
    QCOMPARE(readout(window), presses ? QStringLiteral("5,") : QStringLiteral("0,"));
    QCOMPARE(focusName(), QStringLiteral("Number5"));
}

// "Über" is opened from the keyboard too; OK then takes the key, and when the About window
// closes the focus is back on "Über".
void KeyboardTest::onTheAboutWindowsOk() {
    QFETCH(KeyStroke, stroke);
    QFETCH(bool, presses);
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    focusKey(window, "Info");
    bool opened = false;
    bool closedByKey = false;
    QString focusInside;
    whenModalOpens(&window, [&](QWidget* about) {
        opened = about->objectName() == QStringLiteral("frmInfo");
        focusInside = focusName();
        strike(*about, stroke);
        closedByKey = !about->isVisible();
    });
    strike(window, {Qt::Key_Return, Qt::NoModifier});
    QVERIFY(opened);
    QCOMPARE(focusInside, QStringLiteral("OKButn"));
    QCOMPARE(closedByKey, presses);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(focusName(), QStringLiteral("Info"));
    QCOMPARE(readout(window), QStringLiteral("0,"));
}

// "=" pressed from the keyboard divides by zero; OK of the warning box then takes the key,
// and when the box closes the focus is back on "=".
void KeyboardTest::onTheWarningBoxsOk() {
    QFETCH(KeyStroke, stroke);
    QFETCH(bool, presses);
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    pressKeys(window, {QStringLiteral("8"), QStringLiteral("/"), QStringLiteral("0")});
    focusKey(window, "Operator4");
    bool opened = false;
    bool closedByKey = false;
    QString focusInside;
    whenModalOpens(&window, [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        opened = box != nullptr;
        if (!opened) return;
        focusInside = QApplication::focusWidget() == box->button(QMessageBox::Ok)
                          ? QStringLiteral("OK")
                          : focusName();
        strike(*box, stroke);
        closedByKey = !box->isVisible();
    });
    strike(window, {Qt::Key_Enter, Qt::KeypadModifier});
    QVERIFY(opened);
    QCOMPARE(focusInside, QStringLiteral("OK"));
    QCOMPARE(closedByKey, presses);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(focusName(), QStringLiteral("Operator4"));
    QCOMPARE(readout(window), QStringLiteral("8,"));
}

QUORVANE_WINDOW_TEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
