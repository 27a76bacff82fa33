/*
 * Elides only on a cache miss: a call with the same text, font and width as the last one returns
 * the kept string and leaves the count unchanged.
 */
#include "Quorl/Windows/ElidedText.h"

#include <QFontMetrics>

namespace quorl::app {

const QString& ElidedText::elided(const QString& text, const QFont& font, int width) {
    if (m_valid && width == m_width && font == m_font && text == m_text) return m_elided;
    m_text = text;
    m_font = font;
    m_width = width;
    m_elided = QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
    m_valid = true;
    ++m_elisions;
    return m_elided;
}

}  // namespace quorl::app
