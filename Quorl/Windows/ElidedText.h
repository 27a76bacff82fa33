// One line of text cut to a width with a trailing ellipsis, worked out once per text, font and width
// and kept: a view asks for it on every paint, and eliding measures the whole text. Give it bounded
// text (outsideText) so even the first time is cheap. GUI thread only.
#pragma once

#include <QFont>
#include <QString>

namespace quorl::app {

class ElidedText {
  public:
    const QString& elided(const QString& text, const QFont& font, int width);
    // How often the text was actually elided, for tests that check a repaint does no new work.
    int elisions() const { return m_elisions; }

  private:
    bool m_valid = false;
    QString m_text;
    QFont m_font;
    int m_width = 0;
    QString m_elided;
    int m_elisions = 0;
};

}  // namespace quorl::app
