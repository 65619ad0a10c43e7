#include "x11/round_trip.hpp"

#include <xcb/xcb.h>

#include "x11/connection.hpp"
#include "x11/reply.hpp"

namespace ui::x11 {

RoundTrip::RoundTrip() {
    if (const ConnectionData* data = qtConnection()) connection_ = data->connection();
}

void RoundTrip::wait() const {
    if (connection_ == nullptr) return;
    // The smallest request with a reply; the server answers requests in the order sent.
    const Reply<xcb_get_input_focus_reply_t> answered(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace ui::x11
