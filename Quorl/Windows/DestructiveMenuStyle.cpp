/*
 * Paints menu actions tagged as destructive in the system red through a proxy over the
 * application's style. addDestructiveAction marks the action with a dynamic property and gives the
 * menu the one shared style instance. drawControl finds the action under each item's rectangle
 * and, for an enabled tagged one, recolours a copy of the option's palette before passing it on.
 */
#include "Quorl/Windows/DestructiveMenuStyle.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QStyleOptionMenuItem>

#include "Quorl/Windows/Surfaces.h"

namespace quorl::app {
namespace {

constexpr auto kDestructive = "quorlDestructive";

}  // namespace

DestructiveMenuStyle& DestructiveMenuStyle::instance() {
    // Owned by the application, which outlives every menu; the base is the application's style.
    static QPointer<DestructiveMenuStyle> style;
    // The QPointer reads null if the style has been destroyed, so the next call creates a new one.
    if (!style) {
        style = new DestructiveMenuStyle;
        // Parented to the application so that the style is deleted together with it.
        style->setParent(qApp);
    }
    return *style;
}

QAction* DestructiveMenuStyle::addDestructiveAction(QMenu& menu, const QString& text) {
    QAction* action = menu.addAction(text);
    action->setProperty(kDestructive, true);
    // Sets the style only when it differs, so adding several destructive actions does not restyle
    // the menu each time.
    if (menu.style() != &instance()) menu.setStyle(&instance());
    return action;
}

bool DestructiveMenuStyle::isDestructive(const QAction& action) {
    return action.property(kDestructive).toBool();
}

void DestructiveMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const auto* menu = qobject_cast<const QMenu*>(widget);
    // The option does not name its action; the menu knows which one lies under the item's rectangle.
    const QAction* action =
        item && menu && element == CE_MenuItem ? menu->actionAt(item->rect.center()) : nullptr;
    // Disabled destructive actions fall through to the normal greyed drawing.
    if (!action || !isDestructive(*action) || !action->isEnabled()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionMenuItem red(*item);
    const QColor colour = Surfaces::systemRed.resolve(item->palette);
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::Highlight}) {
        red.palette.setColor(role, colour);
    }
    // Keeps white text readable on the red highlight of the hovered item.
    red.palette.setColor(QPalette::HighlightedText, Qt::white);
    QProxyStyle::drawControl(element, &red, painter, widget);
}

}  // namespace quorl::app
