// Showing texts that come from outside (device names, widget names, emoji, catalog texts) as plain
// text, never as markup. The functions on texts are pure (any thread); labels are for the GUI thread.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace quorl::app {

// The text for a menu item or button: each "&" is doubled, since a single one marks a shortcut
// letter and would vanish from the name.
QString menuText(const QString& text);

// The windows' own texts mark bold spans as "**word**": the HTML for such a text, everything else
// escaped, line feeds kept. An unpaired "**" stays as typed. Never for texts from outside.
QString markedTextHtml(const QString& text);

// A text from outside (a phone's name, a widget's name) made safe to show. Every control character
// (C0, DEL, C1), every character that steers the direction of the text around it (the bidirectional
// embeddings, overrides, isolates and marks) and the line and paragraph separators become a visible
// escape such as "\u{202E}", so a name can neither break its line nor reorder what is drawn beside
// it, and what it holds is seen. Only the first maxLength UTF-16 units are kept (never half a
// surrogate pair); a longer text ends in "…", so a huge name costs no more to lay out than a short one.
QString outsideText(const QString& text, qsizetype maxLength);

// A label that never reads its text as markup (a name such as "<b>Ann</b>" shows as typed). Owned
// by parent, or by the caller when there is none.
QLabel* plainTextLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace quorl::app
