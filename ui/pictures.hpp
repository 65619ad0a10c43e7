#pragma once

#include <QImage>
#include <cstdint>
#include <span>
#include <string_view>

namespace ui {

// A picture from assets/, decoded when the program is built by the same Qt image plugins that
// would decode the file at start, so the start loads no image plugin and decodes nothing.
struct DecodedPicture {
    std::string_view asset;  // the file in assets/ it was decoded from
    int width;
    int height;
    QImage::Format format;                  // as the plugin gave it
    std::span<const std::uint32_t> pixels;  // rows top to bottom, no padding
};

extern const DecodedPicture kMainPicture;
extern const DecodedPicture kAboutPicture;
extern const DecodedPicture kIcon;
extern const std::span<const DecodedPicture* const> kEveryPicture;

// The picture over its compiled-in pixels, without a copy; only touched pixels are read.
[[nodiscard]] QImage toImage(const DecodedPicture& picture);

}  // namespace ui
