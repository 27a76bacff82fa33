/*
 * Draws a QrCode as a grayscale image, black modules on white, either at a whole pixel count per
 * module or fitted to a requested side.
 */
#include "Quorl/Controller/QrImage.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quorl::app {

QImage renderQrCode(const QrCode& code, int pixelsPerModule, int quietZone) {
    if (code.isNull() || pixelsPerModule <= 0 || quietZone < 0) return {};
    // Example: a code 25 modules wide with a quiet zone of 4 at 10 pixels per module gives (25 +
    // 8) * 10 = 330 pixels per side.
    int side = (code.width + 2 * quietZone) * pixelsPerModule;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code.width; ++y) {
        for (int x = 0; x < code.width; ++x) {
            if (!code.isDark(x, y)) continue;
            painter.fillRect((x + quietZone) * pixelsPerModule, (y + quietZone) * pixelsPerModule,
                             pixelsPerModule, pixelsPerModule, Qt::black);
        }
    }
    return image;
}

QImage renderQrCodeAtSide(const QrCode& code, int side, int quietZone) {
    if (code.isNull() || side <= 0 || quietZone < 0) return {};
    const int modules = code.width + 2 * quietZone;
    const int perModule = std::max(1, static_cast<int>(std::lround(static_cast<double>(side) / modules)));
    // Example: side 300 with 33 modules gives 300 / 33 ≈ 9.09, rounded to 9; 9 * 33 = 297 is 3
    // pixels off, within 0.04 * 300 = 12, so whole 9-pixel modules are drawn.
    if (std::abs(perModule * modules - side) <= kWholePixelTolerance * side) {
        return renderQrCode(code, perModule, quietZone);
    }
    // Nearest-neighbour sampling of one pixel per module: every pixel takes exactly one module's colour.
    return renderQrCode(code, 1, quietZone).scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

}  // namespace quorl::app
