#include "warm_up.hpp"

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>

#include <QDBusConnection>
#include <QThread>
#include <cstdlib>
#include <string>

// After Qt's headers: Xlib defines Bool and Status as macros.
#include <X11/Xlib.h>

namespace ui {

namespace {

// Linux starts a new thread on its parent's CPU and moves it only when it balances the load,
// often milliseconds later: until then the helper waits, or takes turns with the main thread
// that it was meant to run beside. Kept off the CPU the main thread is on, it starts at once.
void keepOffThisCpu(std::thread& thread) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int here = sched_getcpu();
    if (here < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0 ||
        CPU_COUNT(&allowed) < 2 || !CPU_ISSET(here, &allowed)) {
        return;
    }
    CPU_CLR(here, &allowed);
    pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
}

}  // namespace

bool accessibilityUsesSessionBus(std::string_view platform, std::string_view spiBusAddress) {
    const bool atSpi = platform == "xcb" || platform.starts_with("wayland");
    return atSpi && spiBusAddress.empty();
}

WarmUp::WarmUp(std::string_view firstFace) {
    // Qt takes the first thread that asks for its thread data to be its main thread; the
    // helper's font file would ask first on a busy machine, and the window then never showed.
    static_cast<void>(QThread::currentThread());
    std::promise<FaceCoverage> measured;
    fonts_ = measured.get_future();
    thread_ = std::thread([face = std::string(firstFace), measured = std::move(measured),
                           openBus = openBus_.get_future()]() mutable {
        // Loads the tables of the locale main has set; Qt's first window name finds them.
        static_cast<void>(XSupportsLocale());
        // Qt's font database calls FcInit itself later; once the configuration is loaded that
        // call returns at once. Matching patterns here would not help: fontconfig keeps no
        // match results.
        FcInit();
        measured.set_value(FaceCoverage::of(face));
        if (openBus.get()) static_cast<void>(QDBusConnection::sessionBus());
    });
    keepOffThisCpu(thread_);
}

void WarmUp::decideBus(bool open) {
    if (busDecided_) return;
    busDecided_ = true;
    openBus_.set_value(open);
}

void WarmUp::applicationStarted(std::string_view platform) {
    const char* spiBus = std::getenv("AT_SPI_BUS_ADDRESS");
    decideBus(accessibilityUsesSessionBus(platform, spiBus != nullptr ? spiBus : ""));
}

FaceCoverage WarmUp::fonts() { return fonts_.valid() ? fonts_.get() : FaceCoverage(); }

void WarmUp::finish() {
    decideBus(false);
    if (thread_.joinable()) thread_.join();
}

WarmUp::~WarmUp() { finish(); }

}  // namespace ui
