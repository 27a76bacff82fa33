/*
 * Draws named symbols as glyphs of an icon font that is loaded once per process. The font family
 * is looked up on first use and kept in a function-local static; an empty family stands for a
 * missing font, and every later call then returns nothing or false. symbolFont turns a symbol size
 * into a pixel-sized font. paintSymbol looks the name up with findSymbol and draws its one
 * codepoint centred. SymbolView keeps a name, size, tint and opacity, repaints when they change,
 * and resolves the tint against its own palette on each paint.
 */
#include "Quorl/Windows/Symbol.h"

#include <QFontDatabase>
#include <QPainter>
#include <QtDebug>
#include <algorithm>
#include <cmath>

#include "Quorl/Windows/SymbolTable.h"

namespace quorl::app {
namespace {

// Installed by the Debian package fonts-material-design-icons-iconfont.
constexpr auto kFontPath =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
constexpr auto kFontFamily = "Material Icons";

QString loadFontFamily() {
    // addApplicationFont returns -1 when the file is absent or unreadable, and only then is the
    // family name tried on its own.
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontPath));
    if (id >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) return families.first();
    }
    // Installed somewhere else, fontconfig may still know it.
    if (QFontDatabase::hasFamily(QString::fromLatin1(kFontFamily))) return QString::fromLatin1(kFontFamily);
    qWarning("quorl: the symbol font (%s) is missing; symbols are not drawn", kFontPath);
    return QString();
}

const QString& fontFamily() {
    // The static is initialised on the first call only, so the font is registered and the warning
    // logged at most once.
    static const QString family = loadFontFamily();
    return family;
}

}  // namespace

std::optional<QFont> symbolFont(double size) {
    if (fontFamily().isEmpty()) return std::nullopt;
    QFont font(fontFamily());
    // Worked example: size 16 gives 16 × 1.25 = 20 px; size 0.3 gives 0.375, which rounds to 0 and
    // is raised to 1, since a pixel size must be positive.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size * kSymbolGlyphScale))));
    // A glyph the font lacks must not come from another font as a box or a letter.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

bool paintSymbol(QPainter& painter, const QRectF& box, std::string_view name, double size,
                 const QColor& colour) {
    const SymbolEntry* entry = findSymbol(name);
    if (!entry) return false;
    const std::optional<QFont> font = symbolFont(size);
    if (!font) return false;
    // save and restore keep the caller's font and pen unchanged after the glyph is drawn.
    painter.save();
    painter.setFont(*font);
    painter.setPen(colour);
    // fromUcs4 with a length of 1 yields a surrogate pair for a codepoint above U+FFFF.
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&entry->codepoint, 1));
    painter.restore();
    return true;
}

SymbolView::SymbolView(QString name, double size, Theme::Tint tint, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_size(size), m_tint(std::move(tint)) {}

void SymbolView::setSymbol(const QString& name) {
    if (name == m_name) return;
    m_name = name;
    update();
}

void SymbolView::setTint(const Theme::Tint& tint) {
    m_tint = tint;
    update();
}

void SymbolView::setSymbolOpacity(double opacity) {
    if (opacity == m_opacity) return;
    m_opacity = opacity;
    update();
}

QSize SymbolView::sizeHint() const {
    // Rounds up so the whole em square fits: size 13 gives 16.25, so the hint is 17 by 17.
    const int side = static_cast<int>(std::ceil(m_size * kSymbolGlyphScale));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    // At opacity 0 nothing is painted, but the widget keeps its place in the layout.
    if (m_opacity <= 0) return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    // The result is ignored: an unknown name or a missing font leaves the widget blank.
    paintSymbol(painter, rect(), m_name.toStdString(), m_size, Theme::resolve(m_tint, palette()));
}

}  // namespace quorl::app
