#include <QApplication>
#include <QWidget>

#include "engine/keypad.hpp"

// The floor of the start-up benchmark: what a Qt 6 window of the calculator's size costs with
// nothing in it. It leaves out the desktop's theme as the calculator does, so that a desktop
// setting does not make the floor slower than the program measured against it.
int main(int argc, char* argv[]) {
    QApplication::setDesktopSettingsAware(false);
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(calc::pixelsFromTwips(calc::kCalculatorClient.width),
                        calc::pixelsFromTwips(calc::kCalculatorClient.height));
    window.setWindowTitle(QStringLiteral("empty"));
    window.show();
    return QApplication::exec();
}
