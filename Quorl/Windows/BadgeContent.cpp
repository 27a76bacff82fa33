#include "Quorl/Windows/BadgeContent.h"

namespace quorl::app {

BadgeContent badgeContent(const std::optional<kit::WidgetIcon>& icon, bool hasImage) {
    using Kind = BadgeContent::Kind;
    using Tone = Theme::Foreground;
    if (!icon) return {Kind::symbol, QStringLiteral("square.dashed"), 14, Tone::tertiary};
    switch (icon->kind) {
        case kit::WidgetIcon::Kind::sfSymbol:
            return {Kind::symbol, QString::fromStdString(icon->value), 16, Tone::secondary};
        case kit::WidgetIcon::Kind::emoji:
            return {Kind::text, QString::fromStdString(icon->value), 17, Tone::primary};
        case kit::WidgetIcon::Kind::png:
            break;
    }
    if (hasImage) return {Kind::image, QString(), 2, Tone::primary};
    return {Kind::symbol, QStringLiteral("photo"), 14, Tone::tertiary};
}

}  // namespace quorl::app
