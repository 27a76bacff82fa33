/*
 * Builds the wood-grain lines and strokes them. woodGrainLines walks down from y = 2, giving each
 * line a phase that grows by 0.7 per line. That phase alone sets the line's wave, opacity, width
 * and the gap to the next line, so the same size always yields the same lines. paintWoodGrain
 * strokes them inside a saved and restored painter state.
 */
#include "Quorl/Windows/WoodGrain.h"

#include <QPainter>
#include <QPen>
#include <cmath>

namespace quorl::app {
namespace {

constexpr double kFirstLine = 2;
constexpr double kPhaseStep = 0.7;
constexpr double kPointSpacing = 6;

// Two sines of different periods, so neighbouring lines wave alike but never repeat exactly.
double waveAt(double x, double y, double phase) {
    return y + 2.4 * std::sin(phase + x / 90) + 0.7 * std::sin(1.7 * phase + x / 23);
}

GrainLine lineAt(double y, double phase, double width) {
    GrainLine line;
    // Width 100 reserves 16 + 2 = 18 slots: x = 0 to 96 gives 17 points, plus the leading one.
    line.points.reserve(static_cast<std::size_t>(width / kPointSpacing) + 2);
    line.points.emplace_back(0, y);
    for (double x = 0; x <= width; x += kPointSpacing) line.points.emplace_back(x, waveAt(x, y, phase));
    // Opacity stays within 0.3 to 0.62, and stroke width within 0.6 to 1.4.
    line.opacity = 0.3 + 0.32 * std::abs(std::sin(1.3 * phase));
    line.width = 0.6 + 0.8 * std::abs(std::sin(2.1 * phase));
    return line;
}

}  // namespace

std::vector<GrainLine> woodGrainLines(QSizeF size) {
    std::vector<GrainLine> lines;
    // The negated comparison also returns nothing for a NaN height.
    if (!(size.height() > 2)) return lines;
    double y = kFirstLine;
    double phase = 0;
    while (y < size.height()) {
        lines.push_back(lineAt(y, phase, size.width()));
        // Gaps range from 4 to 8; phase 0 gives 4, so the second line sits at y = 6.
        y += 4 + 4 * std::abs(std::sin(phase));
        phase += kPhaseStep;
    }
    return lines;
}

void paintWoodGrain(QPainter& painter, QSizeF size, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const GrainLine& line : woodGrainLines(size)) {
        QColor stroke = colour;
        stroke.setAlphaF(static_cast<float>(line.opacity));
        painter.setPen(QPen(stroke, line.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawPolyline(line.points.data(), static_cast<int>(line.points.size()));
    }
    painter.restore();
}

}  // namespace quorl::app
