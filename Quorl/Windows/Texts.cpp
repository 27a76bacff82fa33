/*
 * Holds pure text helpers and one label factory. outsideText first shortens a text, then rewrites
 * any control, direction or separator character as a visible escape. menuText doubles ampersands.
 * markedTextHtml escapes everything and turns paired "**" spans into bold. plainTextLabel makes a
 * QLabel that is forced to plain text.
 */
#include "Quorl/Windows/Texts.h"

#include <QLabel>
#include <algorithm>

namespace quorl::app {
namespace {

bool steersText(char16_t c) {
    // C0, DEL and C1 controls, then the direction embeddings and overrides, the isolates, the
    // three direction marks, and the line and paragraph separators.
    const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
    const bool bidi = (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e ||
                      c == 0x200f || c == 0x061c;
    const bool separator = c == 0x2028 || c == 0x2029;
    return control || bidi || separator;
}

QString bounded(const QString& text, qsizetype maxLength) {
    if (text.size() <= maxLength) return text;
    // A negative maxLength counts as 0, which leaves only the ellipsis.
    qsizetype cut = std::max<qsizetype>(maxLength, 0);
    // Worked example: "ab" followed by an emoji is 4 units; with maxLength 3, the unit at index 2
    // is a high surrogate, so cut goes back to 2 and the result is "ab…".
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
    // The ellipsis joins the last word, so a line break never leaves it on a line of its own.
    while (cut > 0 && text.at(cut - 1).isSpace()) --cut;
    return text.left(cut) + QChar(0x2026);
}

}  // namespace

QString outsideText(const QString& text, qsizetype maxLength) {
    const QString kept = bounded(text, maxLength);
    const auto first =
        std::find_if(kept.begin(), kept.end(), [](QChar c) { return steersText(c.unicode()); });
    // The common case, with nothing to escape, returns the shortened text as it is.
    if (first == kept.end()) return kept;
    QString shown = kept.first(first - kept.begin());
    for (auto it = first; it != kept.end(); ++it) {
        if (steersText(it->unicode())) {
            shown += QStringLiteral("\\u{") + QString::number(it->unicode(), 16).toUpper() + QLatin1Char('}');
        } else {
            shown += *it;
        }
    }
    return shown;
}

QString menuText(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

QString markedTextHtml(const QString& text) {
    static const QString kMark = QStringLiteral("**");
    QString html;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(kMark, from);
        // The search for the closing mark starts after the opening one: "a **b** c" opens at 2 and
        // closes at 5, making "b" bold.
        const qsizetype close = open < 0 ? -1 : text.indexOf(kMark, open + kMark.size());
        // With no closing pair left, the rest, including a lone "**", is escaped as typed below.
        if (close < 0) break;
        html += text.mid(from, open - from).toHtmlEscaped();
        html += QStringLiteral("<b>") + text.mid(open + 2, close - open - 2).toHtmlEscaped() +
                QStringLiteral("</b>");
        from = close + kMark.size();
    }
    html += text.mid(from).toHtmlEscaped();
    // toHtmlEscaped leaves line feeds alone, and HTML would fold them into spaces.
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

QLabel* plainTextLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace quorl::app
