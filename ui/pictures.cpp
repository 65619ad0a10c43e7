/*
 * Wraps decoded pixels in a read-only QImage that borrows them, so they must outlive it.
 */
#include "pictures.hpp"

namespace ui {

QImage toImage(const DecodedPicture& picture) {
    return {reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width, picture.height,
            static_cast<qsizetype>(picture.width) * static_cast<qsizetype>(sizeof(std::uint32_t)),
            picture.format};
}

}  // namespace ui
