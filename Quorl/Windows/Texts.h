// Showing texts that come from outside (device names, widget names, emoji, catalog texts) exactly as
// they are. GUI thread only.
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

// A label that never reads its text as markup (a name such as "<b>Ann</b>" shows as typed). Owned
// by parent, or by the caller when there is none.
QLabel* plainTextLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace quorl::app
