// The window's body once a phone is paired: a strip of device tiles (one per paired phone, then the
// tile that pairs another), and below a divider the widgets: "WIDGETS", then a hint when there are
// none or a scrolling list of rows. A tile's context menu renames (through an alert) or forgets the
// phone; a row's opens the widget on the phone or deletes it, and a click on a row opens it. Forget
// and Delete are drawn as destructive (DestructiveMenuStyle); names from outside are shown through
// outsideText in tiles, rows, menus and the rename field alike.
//
// Tiles and rows are kept by device and widget id across refreshes, so a row keeps its hover state and
// decoded icon. Reads the controller's published state and acts only through its operations. GUI
// thread only; the controller must outlive the view.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "Quorl/Windows/FrameClock.h"
#include "QuorlKit/Models/Pairing.h"

class QLineEdit;
class QMenu;
class QBoxLayout;

namespace quorl::app {

class AddDeviceTile;
class DeviceTile;
class HubController;
class Sheet;
class TextLabel;
class WidgetRow;
template <class Widget>
class KeyedWidgets;

class StatusView : public QWidget {
    Q_OBJECT

  public:
    explicit StatusView(HubController& hub, FrameClock& clock = FrameClock::system(),
                        QWidget* parent = nullptr);
    ~StatusView() override;

    // In display order.
    std::vector<DeviceTile*> tiles() const;
    std::vector<WidgetRow*> rows() const;
    DeviceTile* tile(const std::string& deviceId) const;
    WidgetRow* row(const std::string& widgetId) const;
    AddDeviceTile& addTile() const { return *m_addTile; }
    // The hint shown while there are no widgets.
    bool showsEmptyHint() const;

    // The context menus, for the phone or widget as it is now; the caller shows the menu, which is
    // deleted when it closes. Null for an id that is not shown.
    QMenu* deviceMenu(const std::string& deviceId);
    QMenu* widgetMenu(const std::string& widgetId);

    // The rename alert: opened by a device menu's "Rename…" with the phone's name filled in; "Save"
    // hands the text to the controller (which trims it and ignores an empty name), "Cancel" or Escape
    // closes it. It renames the phone it was opened for, even if that phone changed meanwhile.
    void beginRename(const kit::PairingRecord& record);
    Sheet* renameAlert() const;
    QLineEdit* renameField() const;

  Q_SIGNALS:
    // The add tile was clicked: the host opens its pairing sheet.
    void addDeviceRequested();

  private:
    QWidget* makeDeviceStrip();
    QWidget* makeWidgetSection();
    void syncDevices();
    void syncConnected();
    void syncWidgets();
    void syncOpenWidget(bool animated);
    void endRename();
    WidgetRow* makeRow(const std::string& widgetId);
    void showMenu(QMenu* menu, const QPoint& globalPos);

    HubController& m_hub;
    FrameClock& m_clock;
    AddDeviceTile* m_addTile = nullptr;
    QBoxLayout* m_rowLayout = nullptr;
    QWidget* m_emptyHint = nullptr;
    QWidget* m_list = nullptr;
    std::unique_ptr<KeyedWidgets<DeviceTile>> m_tiles;
    std::unique_ptr<KeyedWidgets<WidgetRow>> m_rows;
    QPointer<Sheet> m_renameAlert;
    QPointer<QLineEdit> m_renameField;
};

}  // namespace quorl::app
