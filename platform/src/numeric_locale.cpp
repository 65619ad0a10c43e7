/*
 * Copies nl_langinfo's text into a std::string at once, since later locale calls may overwrite it.
 */
#include "platform/numeric_locale.hpp"

#include <langinfo.h>

namespace platform {

std::string decimalSeparator() {
    const char* radix = nl_langinfo(RADIXCHAR);
    return (radix != nullptr && *radix != '\0') ? std::string(radix) : std::string(".");
}

}  // namespace platform
