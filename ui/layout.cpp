/*
 * Converts the layout tables' twips rectangles and font specs into the Qt values that widgets
 * take.
 */
#include "layout.hpp"

#include <QStringList>

namespace ui {

QRect toPixels(const calc::TwipsRect& twips) {
    return {pixelsFromTwips(twips.left), pixelsFromTwips(twips.top), pixelsFromTwips(twips.width),
            pixelsFromTwips(twips.height)};
}

QFont makeFont(const FontSpec& wanted, Faces faces) {
    QStringList families;
    for (const std::string_view face : wanted.faces) {
        families.append(toQString(face));
        if (faces == Faces::FirstOnly) break;
    }
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(wanted.points);
    // The table's numbers are already on Qt 6's weight scale, where 400 is Normal and 700 Bold, so
    // a cast suffices.
    font.setWeight(static_cast<QFont::Weight>(wanted.weight));
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace ui
