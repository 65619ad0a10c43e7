#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "engine/keypad.hpp"

// The floor of the click benchmark: a Qt window of the calculator's size with one key and a
// label that counts its clicks, nothing else. `--layout` prints where the two stand.
namespace {

constexpr QRect kKey{8, 40, 32, 32};
constexpr QRect kReadout{8, 7, 200, 25};

void printLayout() {
    const auto rect = [](const QRect& r) {
        std::printf("{\"left\":%d,\"top\":%d,\"width\":%d,\"height\":%d}", r.x(), r.y(), r.width(),
                    r.height());
    };
    std::printf("{\"key\":");
    rect(kKey);
    std::printf(",\"readout\":");
    rect(kReadout);
    std::printf("}\n");
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--layout") == 0) {
        printLayout();
        return 0;
    }
    QApplication::setDesktopSettingsAware(false);
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(calc::pixelsFromTwips(calc::kCalculatorClient.width),
                        calc::pixelsFromTwips(calc::kCalculatorClient.height));
    QLabel readout(QStringLiteral("0"), &window);
    readout.setGeometry(kReadout);
    QPushButton key(QStringLiteral("1"), &window);
    key.setGeometry(kKey);
    int clicks = 0;
    QObject::connect(&key, &QPushButton::clicked, &readout,
                     [&] { readout.setText(QString::number(++clicks)); });
    window.show();
    return QApplication::exec();
}
