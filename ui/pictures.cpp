#include "pictures.hpp"

namespace ui {

QImage toImage(const DecodedPicture& picture) {
    return {reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width, picture.height,
            picture.width * static_cast<int>(sizeof(std::uint32_t)), picture.format};
}

}  // namespace ui
