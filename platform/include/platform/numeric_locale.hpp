#pragma once

#include <string>

namespace platform {

// The decimal separator of the C library's current numeric locale (LC_NUMERIC), "." where the
// locale names none. Read afresh at each call, so a change of locale shows at the next key.
[[nodiscard]] std::string decimalSeparator();

}  // namespace platform
