// The text styles of the windows (body, callout, caption ...): a size in logical pixels and a weight,
// taken from the application's font family. GUI thread only (reads the application font).
#pragma once

#include <QFont>
#include <optional>

namespace quorl::app {

enum class TextStyle { title2, title3, headline, body, callout, subheadline, caption, caption2 };

// The pixel size of a style: title2 17, title3 15, headline and body 13, callout 12, subheadline 11,
// caption and caption2 10.
int textSize(TextStyle style);

// The application font at the style's size; headline is semibold unless a weight is given.
QFont textFont(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);

}  // namespace quorl::app
