// The header's menu button, the "ellipsis.circle" symbol, and its menu: "Browse widgets…", the
// "Online" switch, the "MCP" submenu with a switch per assistant, and the "Style" choice. The switches
// show the controller's state and follow it; choosing one acts through the controller only. GUI thread
// only; the controller must outlive the button.
#pragma once

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <array>

#include "Quorl/Controller/AppearanceStyle.h"
#include "Quorl/Controller/AssistantSetup.h"

namespace quorl::app {

class HubController;

// An assistant's switch is on only for an entry that is installed and current; one that needs an
// update shows off, and switching it on writes the entry again.
bool mcpSwitchOn(MCPStatus status);
// "Auto", "Light", "Dark": the raw value with its first letter capitalised.
QString styleLabel(AppearanceStyle style);

class HeaderMenu : public QToolButton {
    Q_OBJECT

  public:
    explicit HeaderMenu(HubController& hub, QWidget* parent = nullptr);

    static constexpr double kSymbolSize = 20;

    QMenu& menu() const { return *m_menu; }
    QAction& browseAction() const { return *m_browse; }
    QAction& onlineAction() const { return *m_online; }
    QAction& assistantAction(Assistant assistant) const;
    QAction& styleAction(AppearanceStyle style) const;

    QSize sizeHint() const override;

  Q_SIGNALS:
    void browseWidgetsRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void sync();
    void switchAssistant(Assistant assistant, bool on);

    HubController& m_hub;
    QMenu* m_menu = nullptr;
    QAction* m_browse = nullptr;
    QAction* m_online = nullptr;
    QAction* m_claude = nullptr;
    QAction* m_codex = nullptr;
    std::array<QAction*, kAllAppearanceStyles.size()> m_styles{};
};

}  // namespace quorl::app
