#include "font_warm_up.hpp"

#include <fontconfig/fontconfig.h>

namespace ui {

// Qt's font database calls FcInit itself later; once the configuration is loaded that call
// returns at once. Matching patterns here would not help: fontconfig keeps no match results.
FontWarmUp::FontWarmUp() : thread_([] { FcInit(); }) {}

void FontWarmUp::finish() {
    if (thread_.joinable()) thread_.join();
}

FontWarmUp::~FontWarmUp() { finish(); }

}  // namespace ui
