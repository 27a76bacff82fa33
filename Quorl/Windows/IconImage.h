// Decoding a widget's PNG icon, which comes from outside (an assistant publishes it). The declared
// size is checked before any pixel is decoded, so a small file cannot make us allocate a huge image.
// Reentrant: any thread may decode its own bytes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace quorl::app {

// An icon is shown at 24 logical pixels; 1024 by 1024 leaves room for any sensible source.
inline constexpr qint64 kMaxIconPixels = 1024 * 1024;

// The image, or nothing when the bytes are not a PNG, declare more than kMaxIconPixels pixels or an
// empty size, or do not decode. Only the PNG decoder ever sees the bytes.
std::optional<QImage> decodeIconPng(const QByteArray& bytes);

}  // namespace quorl::app
