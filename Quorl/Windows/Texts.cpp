#include "Quorl/Windows/Texts.h"

#include <QLabel>

namespace quorl::app {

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
        const qsizetype close = open < 0 ? -1 : text.indexOf(kMark, open + kMark.size());
        if (close < 0) break;
        html += text.mid(from, open - from).toHtmlEscaped();
        html += QStringLiteral("<b>") + text.mid(open + 2, close - open - 2).toHtmlEscaped() +
                QStringLiteral("</b>");
        from = close + kMark.size();
    }
    html += text.mid(from).toHtmlEscaped();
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
