#include "layout.hpp"

#include <QStringList>

namespace ui {

QRect toPixels(const calc::TwipsRect& twips) {
    return {pixelsFromTwips(twips.left), pixelsFromTwips(twips.top), pixelsFromTwips(twips.width),
            pixelsFromTwips(twips.height)};
}

QFont makeFont(const FontSpec& wanted) {
    QStringList faces;
    for (const std::string_view face : wanted.faces) faces.append(toQString(face));
    QFont font;
    font.setFamilies(faces);
    font.setPointSizeF(wanted.points);
    font.setWeight(static_cast<QFont::Weight>(wanted.weight));
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace ui
