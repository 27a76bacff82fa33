// A label that paints its text in a theme colour resolved at paint time, so it follows the light or
// dark palette without being told. Plain text is never read as markup (names from outside show as
// typed); marked text is the windows' own, where "**word**" is bold. Lines wrap at word boundaries and
// are aligned as asked. The size hint and the height for the last width asked are kept until the
// text, font or format change, so layout passes do not lay the text out again. GUI thread only.
#pragma once

#include <QTextDocument>
#include <QWidget>
#include <optional>
#include <utility>

#include "Quorl/Windows/TextStyle.h"
#include "Quorl/Windows/Theme.h"

namespace quorl::app {

class TextLabel : public QWidget {
    Q_OBJECT

  public:
    enum class Format { plain, marked };

    TextLabel(const QString& text, TextStyle style, Theme::Tint tint, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setFormat(Format format);
    void setWeight(QFont::Weight weight);
    // Horizontal alignment of the lines within the label's width.
    void setAlignment(Qt::Alignment alignment);
    void setTint(const Theme::Tint& tint);
    // Painting opacity, on top of the tint's own alpha.
    void setTextOpacity(double opacity);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // How often the text was laid out, for tests that check a repaint does no new work.
    int layoutPasses() const { return m_layoutPasses; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void rebuild();
    // Lays the document out for a width (negative: no wrapping) and returns its size.
    QSizeF layoutAt(double width) const;

    QString m_text;
    TextStyle m_style;
    std::optional<QFont::Weight> m_weight;
    Theme::Tint m_tint;
    Format m_format = Format::plain;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    double m_opacity = 1;
    mutable QTextDocument m_document;
    mutable bool m_laidOut = false;
    mutable std::optional<QSize> m_sizeHint;
    mutable std::optional<std::pair<int, int>> m_heightForWidth;  // width, height
    mutable int m_layoutPasses = 0;
};

}  // namespace quorl::app
