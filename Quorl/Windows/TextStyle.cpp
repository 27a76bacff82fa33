/*
 * Maps each text style to a pixel size and builds the application font at that size, making
 * headline semibold when no weight is given.
 */
#include "Quorl/Windows/TextStyle.h"

#include <QApplication>

namespace quorl::app {

int textSize(TextStyle style) {
    switch (style) {
        case TextStyle::title2:
            return 17;
        case TextStyle::title3:
            return 15;
        case TextStyle::headline:
        case TextStyle::body:
            return 13;
        case TextStyle::callout:
            return 12;
        case TextStyle::subheadline:
            return 11;
        case TextStyle::caption:
        case TextStyle::caption2:
            return 10;
    }
    // Reached only for a value outside the enum; it falls back to the body size.
    return 13;
}

QFont textFont(TextStyle style, std::optional<QFont::Weight> weight) {
    // Starting from the application font keeps the family and other settings; only the size and
    // weight change.
    QFont font = QApplication::font();
    font.setPixelSize(textSize(style));
    if (weight) {
        font.setWeight(*weight);
    } else if (style == TextStyle::headline) {
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

}  // namespace quorl::app
