#include "warm_up.hpp"

#include <private/qcoreapplication_p.h>
#include <qpa/qplatformnativeinterface.h>

#include <QDBusConnection>
#include <QGuiApplication>
#include <QThread>
#include <cstdlib>

// After Qt's headers: Xlib defines Bool and Status as macros.
#include <X11/Xlib.h>

namespace ui {

namespace {

// The id a launcher gave the program for its start-up feedback, taken out of the environment
// as Qt's X11 platform would take it inside QApplication, where the helper may be reading the
// environment at the same time.
QByteArray takeLaunchId() {
    const char* id = std::getenv("DESKTOP_STARTUP_ID");
    if (id == nullptr) return {};
    QByteArray launch(id);
    unsetenv("DESKTOP_STARTUP_ID");
    return launch;
}

}  // namespace

bool accessibilityUsesSessionBus(std::string_view platform, std::string_view spiBusAddress) {
    const bool atSpi = platform == "xcb" || platform.starts_with("wayland");
    return atSpi && spiBusAddress.empty();
}

WarmUp::WarmUp(std::string_view firstFace)
    : face_(firstFace), fonts_(measured_.get_future()), busAsked_(openBus_.get_future()) {
    // Qt takes the first thread that asks for its thread data as its main thread, and the
    // helper may come to ask (opening the bus makes Qt objects there).
    static_cast<void>(QThread::currentThread());
    // The user's locale, set as QApplication sets it, by Qt's own set-up: QApplication finds
    // it done and leaves alone the locale that Xlib reads on the helper.
    QCoreApplicationPrivate::initLocale();
    // Before any other Xlib call, as Xlib asks of a program whose threads both use it.
    XInitThreads();
    launch_ = takeLaunchId();
    cachePath_ = fontCachePath();
    if (sched_getaffinity(0, sizeof given_, &given_) != 0) CPU_ZERO(&given_);
    // On one CPU the two would only take turns, and the switches between them come on top.
    // Where no thread is to be had (a container's limit on tasks), the same work, here.
    threadRuns_ = CPU_COUNT(&given_) != 1 && startThread();
    if (!threadRuns_) warmLibraries();
}

// Linux starts a new thread on its parent's CPU and moves it only when it balances the load,
// often milliseconds later: until then the helper waits, or takes turns with the main thread
// that it was meant to run beside. Made to start on another CPU, it runs at once.
bool WarmUp::startThread() {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    cpu_set_t elsewhere = given_;
    const int here = sched_getcpu();
    if (here >= 0 && CPU_COUNT(&given_) >= 2 && CPU_ISSET(here, &given_)) {
        CPU_CLR(here, &elsewhere);
        pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere);
    }
    const bool made = pthread_create(&thread_, &attributes, &WarmUp::run, this) == 0;
    pthread_attr_destroy(&attributes);
    return made;
}

void* WarmUp::run(void* warmUp) {
    auto& self = *static_cast<WarmUp*>(warmUp);
    // Once it runs, every CPU the program was given again: the scheduler may move it where
    // one is free, and Qt's D-Bus thread, made from here, starts with them all.
    if (CPU_COUNT(&self.given_) > 0) {
        pthread_setaffinity_np(pthread_self(), sizeof self.given_, &self.given_);
    }
    self.warmLibraries();
    self.openBusIfAsked();
    return nullptr;
}

void WarmUp::warmLibraries() {
    // Loads the tables of the locale set above; Qt's first window name finds them.
    static_cast<void>(XSupportsLocale());
    measureFonts();
}

void WarmUp::measureFonts() {
    if (fontsClaimed_.exchange(true)) return;
    measured_.set_value(startFonts(face_, cachePath_));
}

void WarmUp::openBusIfAsked() {
    if (busAsked_.get()) static_cast<void>(QDBusConnection::sessionBus());
}

void WarmUp::decideBus(bool open) {
    if (busDecided_) return;
    busDecided_ = true;
    openBus_.set_value(open);
}

void WarmUp::applicationStarted(std::string_view platform) {
    if (platform == "xcb" && !launch_.isEmpty()) {
        // Qt's X11 platform hands out its setter by name, as a function of no parameters.
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        const auto any = reinterpret_cast<void (*)()>(
            native != nullptr ? native->nativeResourceFunctionForIntegration("setstartupid")
                              : nullptr);
        if (any != nullptr) reinterpret_cast<void (*)(const char*)>(any)(launch_.constData());
    }
    const char* spiBus = std::getenv("AT_SPI_BUS_ADDRESS");
    decideBus(threadRuns_ &&
              accessibilityUsesSessionBus(platform, spiBus != nullptr ? spiBus : ""));
}

StartFonts WarmUp::fonts() {
    // Where the helper has not come to them yet (its CPU busy with other work), measured here
    // rather than waited for.
    measureFonts();
    return fonts_.valid() ? fonts_.get() : StartFonts();
}

void WarmUp::finish() {
    decideBus(false);
    if (!threadRuns_) return;
    pthread_join(thread_, nullptr);
    threadRuns_ = false;
}

WarmUp::~WarmUp() { finish(); }

}  // namespace ui
