// One stored widget in the window's list: a card with the widget's icon, its name and when it was
// published, a green border and check mark while it is open on the phone, and a play symbol while the
// pointer is over a row that is not open (the 12-pixel margins beside the card count as over it). A
// click anywhere on the card emits clicked(). The name comes from outside: it is shown escaped and
// bounded (outsideText). The row knows no controller: its host feeds it the
// manifest, the open state and the PNG bytes its badge asks for. GUI thread only.
#pragma once

#include <QAbstractButton>
#include <QLocale>
#include <QWidget>
#include <optional>

#include "Quorl/Windows/AnimatedValue.h"
#include "Quorl/Windows/FrameClock.h"
#include "QuorlKit/Models/WidgetManifest.h"

namespace quorl::app {

class TextLabel;
class WidgetIconBadge;

// The second line of a row: the publication time as "MMM d · h:mm AP" in the locale's month names
// and the local time zone ("Dec 11 · 6:35 PM" in English), or "—" when there is none.
QString publishedText(std::optional<double> publishedAt, const QLocale& locale = QLocale());

class WidgetRow : public QWidget {
    Q_OBJECT

  public:
    explicit WidgetRow(FrameClock& clock = FrameClock::system(), QWidget* parent = nullptr);

    static constexpr int kSideMargin = 12;

    const kit::WidgetManifest& widget() const { return m_widget; }
    // Shows this manifest's name, publication time and icon. An unchanged icon keeps its decoded
    // image; a new PNG icon is asked for through pngWanted.
    void setWidget(const kit::WidgetManifest& widget);

    bool isActive() const { return m_active; }
    // The open mark; animated, it fades in or out over 0.3 s.
    void setActive(bool active, bool animated);

    bool isHovering() const { return m_hovering; }
    // The status slot: the check mark's opacity, and whether the play symbol shows.
    double checkOpacity() const { return m_activeLevel.value(); }
    bool showsPlay() const { return m_hovering && !m_active; }

    WidgetIconBadge& badge() const { return *m_badge; }
    // The name as shown: escaped, and cut with "…" past a few lines' worth.
    TextLabel& nameLabel() const { return *m_name; }
    QAbstractButton& card() const { return *m_card; }

  Q_SIGNALS:
    void clicked();
    void pngWanted(const QString& value);

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void setHovering(bool hovering);

    kit::WidgetManifest m_widget;
    bool m_active = false;
    bool m_hovering = false;
    AnimatedValue m_activeLevel;
    QAbstractButton* m_card = nullptr;
    WidgetIconBadge* m_badge = nullptr;
    TextLabel* m_name = nullptr;
    TextLabel* m_published = nullptr;
    QWidget* m_status = nullptr;
};

}  // namespace quorl::app
