/*
 * Connects the header menu button to the hub controller. The constructor builds the menu and
 * routes each action's triggered signal to a controller call. Each controller change signal and
 * the menu's aboutToShow run sync(), which rewrites every check from the controller. A check
 * therefore never keeps the user's click on its own: if the controller does not take the change,
 * the next sync shows its real state. The button paints its own symbol, with a round wash when
 * pressed, hovered or focused.
 */
#include "Quorl/Windows/HeaderMenu.h"

#include <QActionGroup>
#include <QPainter>
#include <cmath>

#include "Quorl/Controller/HubController.h"
#include "Quorl/Windows/Surfaces.h"
#include "Quorl/Windows/Symbol.h"
#include "Quorl/Windows/Theme.h"

namespace quorl::app {
namespace {

constexpr int kButtonSide = 30;

// style must be one of kAllAppearanceStyles; its position in that list indexes m_styles.
std::size_t styleIndex(AppearanceStyle style) {
    return static_cast<std::size_t>(
        std::find(kAllAppearanceStyles.begin(), kAllAppearanceStyles.end(), style) -
        kAllAppearanceStyles.begin());
}

// Every switch and style choice is a checkable action, so triggered carries the new checked state.
QAction* addSwitch(QMenu& menu, const QString& text) {
    QAction* action = menu.addAction(text);
    action->setCheckable(true);
    return action;
}

}  // namespace

bool mcpSwitchOn(MCPStatus status) {
    return status == MCPStatus::installed;
}

QString styleLabel(AppearanceStyle style) {
    QString label = QString::fromLatin1(rawValue(style));
    // Only the first character is upper-cased, and an empty raw value is left alone instead of
    // being indexed.
    if (!label.isEmpty()) label[0] = label[0].toUpper();
    return label;
}

HeaderMenu::HeaderMenu(HubController& hub, QWidget* parent) : QToolButton(parent), m_hub(hub) {
    setObjectName(QStringLiteral("headerMenu"));
    // InstantPopup opens the menu on press; the button has no separate click action.
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);

    m_menu = new QMenu(this);
    m_browse = m_menu->addAction(QStringLiteral("Browse widgets\u2026"));
    m_menu->addSeparator();
    m_online = addSwitch(*m_menu, QStringLiteral("Online"));
    m_menu->addSeparator();
    QMenu* mcp = m_menu->addMenu(QStringLiteral("MCP"));
    m_claude = addSwitch(*mcp, QStringLiteral("Claude Code"));
    m_codex = addSwitch(*mcp, QStringLiteral("Codex"));
    QMenu* styles = m_menu->addMenu(QStringLiteral("Style"));
    // The group, owned by the Style submenu, makes the choices exclusive: checking one unchecks
    // the others, so sync only has to check the current style.
    auto* group = new QActionGroup(styles);
    for (AppearanceStyle style : kAllAppearanceStyles) {
        QAction* choice = addSwitch(*styles, styleLabel(style));
        group->addAction(choice);
        m_styles[styleIndex(style)] = choice;
        // Each lambda captures its own style by value; the check shown then follows
        // appearanceStyleChanged or the next aboutToShow.
        connect(choice, &QAction::triggered, this, [this, style] { m_hub.setAppearanceStyle(style); });
    }
    setMenu(m_menu);

    connect(m_browse, &QAction::triggered, this, &HeaderMenu::browseWidgetsRequested);
    // `triggered` is the user's choice; the checks shown are always the controller's, set in sync().
    connect(m_online, &QAction::triggered, this, [this](bool on) {
        m_hub.setOnline(on);
        // Syncing right after the call puts the check back at once if online() did not change;
        // when it does change, onlineChanged syncs as well.
        sync();
    });
    connect(m_claude, &QAction::triggered, this,
            [this](bool on) { switchAssistant(Assistant::claudeCode, on); });
    connect(m_codex, &QAction::triggered, this, [this](bool on) { switchAssistant(Assistant::codex, on); });
    connect(&m_hub, &HubController::onlineChanged, this, &HeaderMenu::sync);
    connect(&m_hub, &HubController::mcpStatusChanged, this, &HeaderMenu::sync);
    connect(&m_hub, &HubController::codexMCPStatusChanged, this, &HeaderMenu::sync);
    connect(&m_hub, &HubController::appearanceStyleChanged, this, &HeaderMenu::sync);
    // Syncing as the menu opens catches any state that changed without one of the signals above.
    connect(m_menu, &QMenu::aboutToShow, this, &HeaderMenu::sync);
    sync();
}

QAction& HeaderMenu::assistantAction(Assistant assistant) const {
    // Any assistant other than claudeCode maps to the Codex switch.
    return assistant == Assistant::claudeCode ? *m_claude : *m_codex;
}

QAction& HeaderMenu::styleAction(AppearanceStyle style) const {
    return *m_styles[styleIndex(style)];
}

void HeaderMenu::switchAssistant(Assistant assistant, bool on) {
    // Called for the new value whatever the status is, so switching on an entry that needs an update
    // writes it again.
    if (on) {
        m_hub.installMCP(assistant);
    } else {
        m_hub.removeMCP(assistant);
    }
    sync();
}

void HeaderMenu::sync() {
    m_online->setChecked(m_hub.online());
    m_claude->setChecked(mcpSwitchOn(m_hub.mcpStatus()));
    m_codex->setChecked(mcpSwitchOn(m_hub.codexMCPStatus()));
    // Only the current style is checked here; the exclusive group clears the rest.
    styleAction(m_hub.appearanceStyle()).setChecked(true);
}

QSize HeaderMenu::sizeHint() const {
    return {kButtonSide, kButtonSide};
}

void HeaderMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    // A round wash inset by one pixel, stronger while pressed than for hover or keyboard focus.
    if (isDown() || underMouse() || Surfaces::showsFocus(*this)) {
        QColor wash = Theme::foreground(colours, Theme::Foreground::primary);
        wash.setAlphaF(isDown() ? 0.14f : 0.07f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    // Focus alone leaves the symbol secondary; only hover or press raise it to primary.
    const Theme::Foreground level =
        underMouse() || isDown() ? Theme::Foreground::primary : Theme::Foreground::secondary;
    paintSymbol(painter, rect(), "ellipsis.circle", kSymbolSize, Theme::foreground(colours, level));
}

}  // namespace quorl::app
