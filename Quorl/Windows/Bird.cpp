/*
 * Renders the bird silhouette from an SVG that is parsed once on first use. Each image fits the
 * drawing into a box with its aspect kept, draws it onto a transparent image and recolours it by
 * source-in compositing. paint sizes that image to whole logical pixels at the device's ratio, and
 * trayIcon builds it at six square sizes.
 */
#include "Quorl/Windows/Bird.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <cmath>

// Resources of a static library are registered by hand, at global scope.
static void initWindowsResources() {
    // Must run before the resource path is loaded, which the Drawing constructor ensures.
    Q_INIT_RESOURCE(quorlwindows);
}

namespace quorl::app::Bird {
namespace {

struct Drawing {
    Drawing() {
        initWindowsResources();
        svg.load(QStringLiteral(":/quorl/windows/bird.svg"));
    }
    QSvgRenderer svg;
};

QSvgRenderer& renderer() {
    // Function-local static: the drawing is loaded on the first call and shared afterwards.
    static Drawing drawing;
    return drawing.svg;
}

QRectF fitted(const QRectF& box) {
    const double ratio = aspectRatio();
    QSizeF size(box.height() * ratio, box.height());
    // Fits by height first, then by width if that is too wide: ratio 2 in a 100 by 30 box gives 60
    // by 30, and in a 40 by 30 box gives 40 by 20.
    if (size.width() > box.width()) size = QSizeF(box.width(), box.width() / ratio);
    return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                  size.height());
}

}  // namespace

double aspectRatio() {
    const QRectF box = renderer().viewBoxF();
    return box.width() / box.height();
}

QImage image(QSize logicalSize, qreal ratio, const QColor& colour) {
    // The image is allocated in device pixels with the ratio recorded, so drawing it at logical
    // size stays sharp on high-density screens.
    QImage picture(logicalSize * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer().render(&painter, fitted(QRectF(QPointF(0, 0), QSizeF(logicalSize))));
    // Keep the drawing's coverage, replace its colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(logicalSize)), colour);
    return picture;
}

void paint(QPainter& painter, const QRectF& rect, const QColor& colour) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF box = fitted(rect);
    // Rounds the fitted box up to whole logical pixels and re-centres it on the box's centre, so
    // the image is not resampled to a fractional size.
    const QSize logical(static_cast<int>(std::ceil(box.width())), static_cast<int>(std::ceil(box.height())));
    const QPointF topLeft = box.center() - QPointF(logical.width() / 2.0, logical.height() / 2.0);
    painter.drawImage(QRectF(topLeft, QSizeF(logical)), image(logical, ratio, colour));
}

QIcon trayIcon(const QColor& colour) {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(QPixmap::fromImage(image(QSize(side, side), 1.0, colour)));
    }
    icon.setIsMask(true);
    return icon;
}

}  // namespace quorl::app::Bird
