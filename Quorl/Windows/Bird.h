// The bird: Quorl's mark, a one-colour silhouette drawn from an SVG in the library's resources and
// tinted when it is painted. GUI thread only (it keeps one parsed copy of the drawing).
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace quorl::app::Bird {

// Width over height of the drawing.
double aspectRatio();

// The bird in one colour on a transparent background, logicalSize scaled by ratio pixels, the
// drawing fitted and centred with its aspect kept.
QImage image(QSize logicalSize, qreal ratio, const QColor& colour);

// Paints the bird fitted into rect, centred, in colour, at the painter device's pixel ratio.
void paint(QPainter& painter, const QRectF& rect, const QColor& colour);

// The tray's icon: the silhouette in one colour at the usual tray sizes, marked as a mask so that
// shells which tint monochrome icons do so.
QIcon trayIcon(const QColor& colour);

}  // namespace quorl::app::Bird
