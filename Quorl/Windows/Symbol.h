// Drawing symbols: the glyph of a symbol name from the Material Icons font, at a size and in a
// colour. The font is loaded once, from the system's fonts; without it symbols draw nothing (logged
// once). GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>
#include <string_view>

#include "Quorl/Windows/Theme.h"

class QPainter;

namespace quorl::app {

// A symbol of size s takes an em square of s times this: the icons keep a margin inside their square,
// so the drawn shape comes out about s wide, like a text symbol of that point size.
inline constexpr double kSymbolGlyphScale = 1.25;

// The symbol font at the pixel size for a symbol size, or nothing when the font is missing.
std::optional<QFont> symbolFont(double size);

// Paints the symbol centred in box. Returns false, painting nothing, for an unknown name or a missing
// font.
bool paintSymbol(QPainter& painter, const QRectF& box, std::string_view name, double size,
                 const QColor& colour);

// A widget showing one symbol, centred, in a theme colour resolved when it paints; its size hint is
// the symbol's em square.
class SymbolView : public QWidget {
    Q_OBJECT

  public:
    SymbolView(QString name, double size, Theme::Tint tint, QWidget* parent = nullptr);

    const QString& symbolName() const { return m_name; }
    void setSymbol(const QString& name);
    void setTint(const Theme::Tint& tint);
    // Painting opacity, so the symbol can keep its place while hidden (0) or dimmed.
    void setSymbolOpacity(double opacity);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_name;
    double m_size;
    Theme::Tint m_tint;
    double m_opacity = 1;
};

}  // namespace quorl::app
