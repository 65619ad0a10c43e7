#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "accessibility_start.hpp"
#include "calculator_window.hpp"
#include "display_check.hpp"
#include "layout.hpp"
#include "look.hpp"
#include "start_fonts.hpp"
#include "warm_up.hpp"
#include "window_policy.hpp"
#include "x11/window_hints.hpp"

int main(int argc, char* argv[]) {
    auto platform = ui::choosePlatform();
    if (const auto* none = std::get_if<ui::NoDisplay>(&platform)) {
        std::fprintf(stderr, "%s\n", none->message.c_str());
        return 1;
    }
    auto& chosen = *std::get_if<ui::Platform>(&platform);
    if (!chosen.name.empty()) qputenv("QT_QPA_PLATFORM", chosen.name.c_str());
    // After the program's own change to the environment, which fontconfig reads on the
    // warm-up's thread.
    ui::WarmUp warmUp(ui::kCalculatorFont.faces.front());
    // The program reads no command line, Qt's own options included; only the program's name
    // goes on, for the window class.
    int qtArgc = argc > 0 ? 1 : 0;
    // The windows draw their own pictures, colours and fonts; the desktop's theme would only
    // start a second toolkit (about 50 ms and 13 MiB on GTK desktops) for the message box.
    QApplication::setDesktopSettingsAware(false);
    QApplication app(qtArgc, argv);
    warmUp.applicationStarted(QGuiApplication::platformName().toStdString());
    // Asked as the display was found, the pointer's place has come in while Qt started.
    const auto pointer = ui::pointerOnScreen(chosen);
    chosen.x11.reset();
    ui::installLook();
    ui::tellFocusWhenAccessibilityStarts(app);
    QGuiApplication::setDesktopFileName(QStringLiteral("example.quorvane.Calculator"));
    ui::StartFonts fonts = warmUp.fonts();
    ui::Calculator window(fonts.face, nullptr, &ui::workScreen(pointer), fonts.rendering());
    ui::x11::tellLaunch(window, warmUp.launch());
    // Fontconfig's configuration, where the start did without it, and the facts kept for the
    // next start, once the first frame is out.
    ui::settleStartFontsAfterFirstFrame(window, std::move(fonts), warmUp.fontCache());
    window.show();
    // Over by now: the window's accessibility has waited for the bus connection it opened.
    warmUp.finish();
    const int status = QApplication::exec();
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // Qt's Wayland client can hang as it closes its connection: its event thread waits in a
        // read the main thread prepared and no longer finishes, while the main thread waits for
        // that thread. Nothing is left to keep once the window has closed (the fonts' facts are
        // written after the first frame), so the program ends without tearing Qt down (and so,
        // in a sanitizer build, without the leak check that runs at a usual end).
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
