// The surfaces the views are built of: the translucent card fill laid over the wood grain, the
// separator line, the desktop's green, orange and red, and soft drop shadows. Pure functions of the
// palette; painting on the GUI thread.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPalette>
#include <QPointF>
#include <QRectF>

#include "Quorl/Windows/Theme.h"

class QPainter;
class QWidget;

namespace quorl::app::Surfaces {

// A card's fill: a thin veil that lets the grain show through, lighter than the background.
QColor material(const QPalette& palette);
// A divider between two areas.
QColor separator(const QPalette& palette);
// The desktop's signal colours (status dots, warnings, destructive menu items).
inline constexpr Theme::DynamicColor systemGreen{{48, 209, 88}, {52, 199, 89}};
inline constexpr Theme::DynamicColor systemOrange{{255, 159, 10}, {222, 120, 0}};
inline constexpr Theme::DynamicColor systemRed{{255, 69, 58}, {255, 59, 48}};

// A rounded rectangle with the corner radius given.
QPainterPath rounded(const QRectF& rect, double radius);

// Whether a focused widget shows it: only after the focus moved by keyboard, as desktops do.
bool showsFocus(const QWidget& widget);

// A soft shadow of a rounded rectangle: colour's alpha at the middle, fading out over blur pixels
// around the shape, the whole moved by offset. Nothing is painted inside the shape, so a translucent
// card over it stays clear.
void paintShadow(QPainter& painter, const QRectF& shape, double radius, double blur, QPointF offset,
                 const QColor& colour);

}  // namespace quorl::app::Surfaces
