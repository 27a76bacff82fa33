#include "Quorl/Windows/BadgeContent.h"

#include <algorithm>

#include "Quorl/Windows/Texts.h"

namespace quorl::app {
namespace {

// A badge is 24 pixels wide: a few characters fill it (the longest emoji sequences take about a dozen
// UTF-16 units), and no symbol's name is this long.
constexpr qsizetype kEmojiLimit = 32;
constexpr std::size_t kSymbolNameLimit = 64;

// The content is worked out on every paint, so only the first bytes of a value are decoded. Each
// UTF-16 unit takes at most three bytes, so this prefix holds more than kEmojiLimit units whenever
// the value does, and outsideText then marks the cut.
QString emojiText(const std::string& value) {
    const std::size_t bytes = std::min(value.size(), static_cast<std::size_t>(3 * kEmojiLimit + 4));
    return outsideText(QString::fromUtf8(value.data(), static_cast<qsizetype>(bytes)), kEmojiLimit);
}

}  // namespace

BadgeContent badgeContent(const std::optional<kit::WidgetIcon>& icon, bool hasImage) {
    using Kind = BadgeContent::Kind;
    using Tone = Theme::Foreground;
    if (!icon) return {Kind::symbol, QStringLiteral("square.dashed"), 14, Tone::tertiary};
    switch (icon->kind) {
        case kit::WidgetIcon::Kind::sfSymbol: {
            // A name longer than any symbol's names none; it draws nothing, as an unknown name does.
            const bool possible = icon->value.size() <= kSymbolNameLimit;
            return {Kind::symbol, possible ? QString::fromStdString(icon->value) : QString(), 16,
                    Tone::secondary};
        }
        case kit::WidgetIcon::Kind::emoji:
            return {Kind::text, emojiText(icon->value), 17, Tone::primary};
        case kit::WidgetIcon::Kind::png:
            break;
    }
    if (hasImage) return {Kind::image, QString(), 2, Tone::primary};
    return {Kind::symbol, QStringLiteral("photo"), 14, Tone::tertiary};
}

}  // namespace quorl::app
