#pragma once

struct xcb_connection_t;

namespace ui::x11 {

// A wait until the X server has handled every request the program sent before it: one round
// trip on Qt's connection, on whichever thread waits, since xcb lets threads share a
// connection. Made on the main thread while the application exists; no wait on other
// platforms.
class RoundTrip {
  public:
    RoundTrip();
    void wait() const;

  private:
    xcb_connection_t* connection_ = nullptr;
};

}  // namespace ui::x11
