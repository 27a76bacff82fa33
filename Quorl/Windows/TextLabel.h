// A label that paints its text in a theme colour resolved at paint time, so it follows the light or
// dark palette without being told. Plain text is never read as markup (names from outside show as
// typed); marked text is the windows' own, where "**word**" is bold. Lines wrap at word boundaries and
// are aligned as asked. GUI thread only.
#pragma once

#include <QTextDocument>
#include <QWidget>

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
};

}  // namespace quorl::app
