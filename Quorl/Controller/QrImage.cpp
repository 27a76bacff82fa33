#include "Quorl/Controller/QrImage.h"

#include <QPainter>

namespace quorl::app {

QImage renderQrCode(const QrCode& code, int pixelsPerModule, int quietZone) {
    if (code.isNull() || pixelsPerModule <= 0 || quietZone < 0) return {};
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

}  // namespace quorl::app
