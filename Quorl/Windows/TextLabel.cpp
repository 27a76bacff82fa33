/*
 * Paints a label from a QTextDocument that rebuild refills whenever the text, format, weight,
 * alignment or font change. rebuild also drops the cached size hint and the one cached
 * height-for-width, then asks the layout to ask again. layoutAt lays the document out again only
 * after a rebuild or when it is given another width, and it counts each pass. sizeHint lays out
 * without wrapping, heightForWidth lays out at the width asked, and paintEvent lays out at the
 * current width. Once heightForWidth has laid out at the widget's width, painting usually needs no
 * new pass.
 */
#include "Quorl/Windows/TextLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "Quorl/Windows/Texts.h"

namespace quorl::app {
namespace {

constexpr int kMinimumWidth = 48;

int ceilToInt(double value) {
    return static_cast<int>(std::ceil(value));
}

}  // namespace

TextLabel::TextLabel(const QString& text, TextStyle style, Theme::Tint tint, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style), m_tint(std::move(tint)) {
    // With no margin, the document's size is the text's own size, which the size hints report as
    // they are.
    m_document.setDocumentMargin(0);
    m_document.setUndoRedoEnabled(false);
    // At least one line high, and as many more as the text wraps to at the width it is given.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Makes layouts call heightForWidth, so a wrapped label is given the lines it needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuild();
}

void TextLabel::setText(const QString& text) {
    // The same text again costs no rebuild and no new layout pass.
    if (text == m_text) return;
    m_text = text;
    rebuild();
}

void TextLabel::setFormat(Format format) {
    m_format = format;
    rebuild();
}

void TextLabel::setWeight(QFont::Weight weight) {
    m_weight = weight;
    rebuild();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    rebuild();
}

void TextLabel::setTint(const Theme::Tint& tint) {
    m_tint = tint;
    // A tint affects only painting, so the layout and the cached sizes stay valid.
    update();
}

void TextLabel::setTextOpacity(double opacity) {
    if (opacity == m_opacity) return;
    m_opacity = opacity;
    update();
}

QSize TextLabel::sizeHint() const {
    if (!m_sizeHint) {
        // Width -1 turns wrapping off, so this is the width of the longest line and the height of
        // the unwrapped text.
        const QSizeF size = layoutAt(-1);
        m_sizeHint = QSize(ceilToInt(size.width()), ceilToInt(size.height()));
    }
    return *m_sizeHint;
}

QSize TextLabel::minimumSizeHint() const {
    // Layouts may squeeze the label this narrow; its height then follows heightForWidth, as the text
    // wraps between words where it can.
    const QSize hint = sizeHint();
    // Worked example: a hint of 300 by 16 gives a minimum of 48 by 16; a text only 30 wide keeps
    // 30.
    return {std::min(hint.width(), kMinimumWidth), hint.height()};
}

int TextLabel::heightForWidth(int width) const {
    // Only one width is kept, so layouts that alternate between two widths lay the text out on
    // each call.
    if (!m_heightForWidth || m_heightForWidth->first != width) {
        // Rounds up, so a height of 31.2 becomes 32 and no line is clipped.
        m_heightForWidth = std::pair(width, ceilToInt(layoutAt(width).height()));
    }
    return m_heightForWidth->second;
}

void TextLabel::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty() || m_opacity <= 0) return;
    // When heightForWidth was last asked for this width, the document already has it as its text
    // width, and no pass is made.
    layoutAt(width());
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    QAbstractTextDocumentLayout::PaintContext context;
    // The tint reaches the text as the Text colour of the paint context.
    context.palette.setColor(QPalette::Text, Theme::resolve(m_tint, palette()));
    m_document.documentLayout()->draw(&painter, context);
}

void TextLabel::changeEvent(QEvent* event) {
    // rebuild reads the style's font again and drops the cached sizes.
    if (event->type() == QEvent::FontChange) rebuild();
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void TextLabel::rebuild() {
    m_document.setDefaultFont(textFont(m_style, m_weight));
    QTextOption option(m_alignment);
    // A word is broken anywhere only when it is wider than the line on its own.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_document.setDefaultTextOption(option);
    if (m_format == Format::marked) {
        m_document.setHtml(markedTextHtml(m_text));
    } else {
        m_document.setPlainText(m_text);
    }
    // New content needs a new layout even at the same width, which layoutAt alone would not
    // detect.
    m_laidOut = false;
    m_sizeHint.reset();
    m_heightForWidth.reset();
    updateGeometry();
    update();
}

QSizeF TextLabel::layoutAt(double width) const {
    if (!m_laidOut || m_document.textWidth() != width) {
        m_document.setTextWidth(width);
        m_laidOut = true;
        ++m_layoutPasses;
    }
    return m_document.size();
}

}  // namespace quorl::app
