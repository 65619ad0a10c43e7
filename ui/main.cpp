#include <QApplication>
#include <clocale>

#include "calculator_window.hpp"

namespace {

// Centring and staying out of the taskbar need X11; on a Wayland desktop XWayland gives it.
// An explicit choice of platform always wins, and without a reachable X server Qt goes on to
// Wayland.
void preferX11() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    preferX11();
    // The program reads no command line, Qt's own options included; only the program's name
    // goes on, for the window class.
    int qtArgc = argc > 0 ? 1 : 0;
    // The windows draw their own pictures, colours and fonts; the desktop's theme would only
    // start a second toolkit (about 50 ms and 13 MiB on GTK desktops) for the message box.
    QApplication::setDesktopSettingsAware(false);
    QApplication app(qtArgc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("example.quorvane.Calculator"));
    ui::Calculator window;
    window.show();
    return QApplication::exec();
}
