// Menu items that destroy something (forgetting a phone, deleting a widget) drawn in the system red,
// as desktops mark them: red text, and a red highlight with white text while the item is selected. The
// items stay ordinary actions, so the keyboard moves to and triggers them as any other. One style for
// the application, owned by it; GUI thread only.
#pragma once

#include <QProxyStyle>

class QAction;
class QMenu;

namespace quorl::app {

class DestructiveMenuStyle final : public QProxyStyle {
    Q_OBJECT

  public:
    // Adds an item with this text that is drawn as destructive, and gives the menu this style.
    static QAction* addDestructiveAction(QMenu& menu, const QString& text);
    static bool isDestructive(const QAction& action);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

  private:
    DestructiveMenuStyle() = default;
    static DestructiveMenuStyle& instance();
};

}  // namespace quorl::app
