#pragma once

#include <cstdlib>
#include <memory>

namespace ui::x11 {

// xcb hands every reply (and every string it makes) to the caller, allocated with malloc.
struct FreeReply {
    void operator()(void* reply) const noexcept {
        std::free(reply);  // NOLINT(cppcoreguidelines-no-malloc): the one place they are given back
    }
};

// A reply owned from the moment it is collected: `Reply<xcb_get_property_reply_t>`.
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace ui::x11
