// The wood-grain texture: wavy horizontal lines that depend only on the size they fill, so every
// redraw of one size gives the same picture. Pure functions; painting is on the GUI thread.
#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <vector>

class QPainter;

namespace quorl::app {

struct GrainLine {
    std::vector<QPointF> points;  // joined by straight segments
    double opacity = 0;
    double width = 0;  // logical pixels
};

// The lines for a canvas of this size, top to bottom. None when it is 2 or less high.
std::vector<GrainLine> woodGrainLines(QSizeF size);

// Strokes the lines in the given colour, each at its own opacity and width.
void paintWoodGrain(QPainter& painter, QSizeF size, const QColor& colour);

}  // namespace quorl::app
