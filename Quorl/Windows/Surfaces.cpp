#include "Quorl/Windows/Surfaces.h"

#include <QPainter>
#include <QWidget>
#include <cmath>

#include "Quorl/Windows/Theme.h"

namespace quorl::app::Surfaces {

QColor material(const QPalette& palette) {
    return Theme::isDark(palette) ? QColor(255, 255, 255, 16) : QColor(255, 255, 255, 140);
}

QColor separator(const QPalette& palette) {
    return Theme::isDark(palette) ? QColor(255, 255, 255, 28) : QColor(0, 0, 0, 26);
}

QPainterPath rounded(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

bool showsFocus(const QWidget& widget) {
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintShadow(QPainter& painter, const QRectF& shape, double radius, double blur, QPointF offset,
                 const QColor& colour) {
    // Rings of growing size laid over each other: where n of them overlap the alpha adds up to about
    // the colour's, falling off towards the outer edge like a blur.
    const int layers = std::max(1, static_cast<int>(std::lround(blur)));
    const double total = colour.alphaF();
    const double each = 1 - std::pow(1 - total, 1.0 / layers);
    QColor layer = colour;
    layer.setAlphaF(static_cast<float>(each));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(layer);
    const QRectF base = shape.translated(offset);
    QPainterPath outside;
    outside.addRect(base.united(shape).adjusted(-blur, -blur, blur, blur));
    painter.setClipPath(outside.subtracted(rounded(shape, radius)), Qt::IntersectClip);
    for (int i = 0; i < layers; ++i) {
        // From the shape shrunk by half the blur out to the shape grown by half of it.
        const double grow = blur / 2 - blur * i / layers;
        painter.drawPath(rounded(base.adjusted(-grow, -grow, grow, grow), std::max(0.0, radius + grow)));
    }
    painter.restore();
}

}  // namespace quorl::app::Surfaces
