// Draws a QrCode: black modules on white with a quiet zone of `quietZone` modules around the code (a
// scanner needs at least 4). Pure functions; any thread.
#pragma once

#include <QImage>

#include "Quorl/Controller/QrCode.h"

namespace quorl::app {

// `pixelsPerModule` pixels per module. A null image for a null code.
QImage renderQrCode(const QrCode& code, int pixelsPerModule = 10, int quietZone = 4);

inline constexpr double kWholePixelTolerance = 0.04;

// The code with its quiet zone about `side` pixels wide, never smoothed. When a whole number of pixels
// per module comes within kWholePixelTolerance of `side`, every module gets that many (the image is
// then a little smaller or larger than `side`); otherwise the image is exactly `side` wide and each
// module a solid block of one of two neighbouring whole sizes. A null image for a null code.
QImage renderQrCodeAtSide(const QrCode& code, int side, int quietZone = 4);

}  // namespace quorl::app
