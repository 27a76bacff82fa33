// What a widget's icon badge shows for an icon: a symbol, a line of text (an emoji, escaped and cut to
// a few characters as outsideText does) or the decoded PNG. A pure choice, safe from any thread.
#pragma once

#include <QString>
#include <optional>

#include "Quorl/Windows/Theme.h"
#include "QuorlKit/Models/WidgetIcon.h"

namespace quorl::app {

struct BadgeContent {
    enum class Kind { symbol, text, image };

    Kind kind = Kind::symbol;
    QString value;    // the symbol name or the text; empty for the image
    double size = 0;  // the symbol or font size; for the image, the inset on every side
    Theme::Foreground tone = Theme::Foreground::primary;

    friend bool operator==(const BadgeContent&, const BadgeContent&) = default;
};

// hasImage: a decoded PNG is at hand (the icon's own or, while a new one loads, the previous one).
BadgeContent badgeContent(const std::optional<kit::WidgetIcon>& icon, bool hasImage);

}  // namespace quorl::app
