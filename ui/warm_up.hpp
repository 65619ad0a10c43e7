#pragma once

#include <pthread.h>
#include <sched.h>

#include <QByteArray>
#include <atomic>
#include <future>
#include <string>
#include <string_view>

#include "start_fonts.hpp"

namespace ui {

// The start's slow set-ups that need no window, done on a second thread while the main thread
// starts Qt, so that the first frame does not wait for them. Made in main as soon as a
// display is found, before anything of Qt's but the environment it reads:
//
// 1. Xlib's tables for the locale (about 0.5 ms), which Qt loads the first time it names a
//    window for the window manager, inside QApplication;
// 2. the coverage of the main window's first face and its bold file's contents: from the facts
//    an earlier start kept where they still hold, else from fontconfig's configuration and its
//    list of the installed fonts (about 7 ms), which the first paint would otherwise wait for;
// 3. once QApplication exists, the session bus connection that Qt's accessibility bridge
//    opens at the first widget (about 1.2 ms: a thread of Qt's, the bus daemon's handshake),
//    while the main thread makes the keys' font; the bridge then finds it open.
//
// Each is a library's own process-wide set-up, built once and safe to start from any thread:
// Xlib's locale tables under Xlib's locks, fontconfig's configuration published atomically,
// Qt's session bus connection made on Qt's own D-Bus thread. The helper touches no window,
// font engine or widget, makes no Qt object before QApplication, and every event is still
// handled on the main thread. The fonts and fallbacks are the system's own as before.
//
// The constructor first settles, on the calling thread, what the helper would otherwise race
// with: Qt's main thread is this one, the locale is the user's as Qt sets it, Xlib is ready
// for threads, and the launch's id is out of the environment. Where the thread cannot be made,
// or the program has one CPU to run on, it does the first two set-ups itself.
class WarmUp {
  public:
    explicit WarmUp(std::string_view firstFace);
    WarmUp(const WarmUp&) = delete;
    WarmUp& operator=(const WarmUp&) = delete;
    WarmUp(WarmUp&&) = delete;
    WarmUp& operator=(WarmUp&&) = delete;
    ~WarmUp();  // finish()

    // Called once, right after QApplication is built on `platform` (Qt's name for it): hands
    // the launch's id to Qt's X11 platform, which ends the launch's feedback as it shows the
    // first window, and opens the session bus where the platform's accessibility will use it.
    void applicationStarted(std::string_view platform);
    // The launcher's start-up notification id (DESKTOP_STARTUP_ID); empty where none.
    [[nodiscard]] const QByteArray& launch() const { return launch_; }
    // Hands over the font part's measure (once; afterwards an empty coverage): waits for the
    // helper where it is measuring, and measures here where it has not begun.
    [[nodiscard]] StartFonts fonts();
    // Where the facts about the fonts are kept for the next start.
    [[nodiscard]] const std::string& fontCache() const { return cachePath_; }
    // Waits for the helper to end: once it has opened the bus, or at once where it was not
    // asked to. Nothing runs beside the main thread from here on.
    void finish();

  private:
    [[nodiscard]] bool startThread();
    static void* run(void* warmUp);
    void warmLibraries();
    void measureFonts();  // by whichever thread comes to it first
    void openBusIfAsked();
    void decideBus(bool open);

    const std::string face_;
    std::string cachePath_;
    QByteArray launch_;
    cpu_set_t given_{};  // the CPUs the program was given
    std::atomic<bool> fontsClaimed_ = false;
    std::promise<StartFonts> measured_;
    std::future<StartFonts> fonts_;
    std::promise<bool> openBus_;
    std::future<bool> busAsked_;
    bool busDecided_ = false;
    pthread_t thread_{};
    bool threadRuns_ = false;  // until joined
};

// Whether Qt's accessibility on this platform goes over the session bus: AT-SPI on X11 and
// Wayland, unless AT_SPI_BUS_ADDRESS names the accessibility bus itself.
[[nodiscard]] bool accessibilityUsesSessionBus(std::string_view platform,
                                               std::string_view spiBusAddress);

}  // namespace ui
