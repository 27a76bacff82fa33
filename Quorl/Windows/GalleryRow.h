// One catalog entry in the built-in gallery: the entry's symbol, name and subtitle on a translucent
// card, and its trailing control, "Add", "Update" or the green check mark of an entry that is current
// (then the whole row is dimmed). The texts are the catalog's, drawn as plain text. GUI thread only.
#pragma once

#include <QWidget>

#include "Quorl/Controller/BuiltInWidget.h"
#include "Quorl/Windows/BuiltInGallery.h"

namespace quorl::app {

class PushButton;
class SymbolView;
class TextLabel;

class GalleryRow : public QWidget {
    Q_OBJECT

  public:
    GalleryRow(const BuiltInWidget& entry, QWidget* parent = nullptr);

    static constexpr double kCurrentOpacity = 0.6;

    const BuiltInWidget& entry() const { return m_entry; }
    GalleryRowState state() const { return m_state; }
    // canAdd: below the widget limit.
    void setState(GalleryRowState state, bool canAdd);
    PushButton& addButton() const { return *m_add; }
    PushButton& updateButton() const { return *m_update; }
    double rowOpacity() const { return m_state == GalleryRowState::current ? kCurrentOpacity : 1; }

  Q_SIGNALS:
    void addRequested();
    void updateRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    BuiltInWidget m_entry;
    GalleryRowState m_state = GalleryRowState::notInstalled;
    SymbolView* m_icon = nullptr;
    TextLabel* m_name = nullptr;
    TextLabel* m_subtitle = nullptr;
    PushButton* m_add = nullptr;
    PushButton* m_update = nullptr;
    SymbolView* m_check = nullptr;
};

}  // namespace quorl::app
