#pragma once

#include <thread>

namespace ui {

// Loads fontconfig's configuration and its list of the installed fonts on a second thread,
// started in main as soon as a display is found, so that the first paint finds them ready
// instead of spending about 9 ms on them while the user waits. Meanwhile QApplication sets up
// the display, which mostly waits for the display server.
//
// The thread calls fontconfig only, whose configuration is built once and published
// atomically, and touches no Qt object, engine or widget. It is joined before the window is
// shown, so every event is still handled on the one thread, and the fonts and fallbacks are
// the system's own as before.
class FontWarmUp {
  public:
    FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;
    ~FontWarmUp();

    // Waits until the warm-up is over; afterwards nothing runs beside the main thread.
    void finish();

  private:
    std::thread thread_;
};

}  // namespace ui
