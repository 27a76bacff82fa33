/*
 * Builds the status body from the controller's state and keeps it in step. The constructor lays
 * out the device strip, a divider and the widget section, then connects each controller change to
 * a sync method and runs the device and widget syncs once. Each sync hands KeyedWidgets the
 * current id list, with a factory that builds a tile or row for an id, and then refreshes every
 * entry's data. Context menus are built on demand from the current state and delete themselves
 * when closed. The rename alert is a Sheet over the window, tracked by QPointer and torn down only
 * through endRename.
 */
#include "Quorl/Windows/StatusView.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "Quorl/Controller/HubController.h"
#include "Quorl/Windows/AddDeviceTile.h"
#include "Quorl/Windows/DestructiveMenuStyle.h"
#include "Quorl/Windows/DeviceTile.h"
#include "Quorl/Windows/Divider.h"
#include "Quorl/Windows/KeyedWidgets.h"
#include "Quorl/Windows/PushButton.h"
#include "Quorl/Windows/ScrollArea.h"
#include "Quorl/Windows/Sheet.h"
#include "Quorl/Windows/TextLabel.h"
#include "Quorl/Windows/Texts.h"
#include "Quorl/Windows/WidgetIconBadge.h"
#include "Quorl/Windows/WidgetRow.h"

namespace quorl::app {
namespace {

// Above and below the tiles; the strip's fixed height counts it twice.
constexpr int kStripPadding = 16;
constexpr int kRenameAlertWidth = 300;
// A phone's name in its menu's forget item: elided to a width that keeps the menu beside the tile.
constexpr int kMenuNameWidth = 240;
// The bound handed to outsideText before the name is elided to kMenuNameWidth pixels.
constexpr qsizetype kMenuNameLimit = 512;

// The strip's content: the tiles in a row, each with its shadow painted here, behind it, since a
// shadow reaches past the tile's own rectangle.
class TileStrip final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // Paints only the shadows; the tiles are children and paint on top, so each shadow lies
    // beneath its tile. Hidden tiles get no shadow.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (const QObject* child : children()) {
            const auto* tile = qobject_cast<const DeviceTile*>(child);
            if (tile && tile->isVisible()) paintTileShadow(painter, tile->geometry());
        }
    }
};

}  // namespace

StatusView::StatusView(HubController& hub, FrameClock& clock, QWidget* parent)
    : QWidget(parent), m_hub(hub), m_clock(clock) {
    setObjectName(QStringLiteral("statusView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Screen order: strip, hairline divider, then the widget section, which takes all the spare
    // height through stretch 1.
    layout->addWidget(makeDeviceStrip());
    layout->addWidget(new Divider(0.5, this));
    layout->addWidget(makeWidgetSection(), 1);

    connect(&m_hub, &HubController::pairedDevicesChanged, this, &StatusView::syncDevices);
    connect(&m_hub, &HubController::connectedCountChanged, this, &StatusView::syncConnected);
    connect(&m_hub, &HubController::widgetsChanged, this, &StatusView::syncWidgets);
    connect(&m_hub, &HubController::openWidgetIdChanged, this, &StatusView::syncOpenWidget);
    // No separate syncConnected is needed: syncDevices ends with one, and syncWidgets ends with
    // syncOpenWidget.
    syncDevices();
    syncWidgets();
}

StatusView::~StatusView() {
    // The alert lies over the whole window, outside this view; it goes with it.
    delete m_renameAlert;
}

QWidget* StatusView::makeDeviceStrip() {
    auto* scroll = new ScrollArea(Qt::Horizontal, this);
    // No parent yet: setContent on the scroll area takes ownership of the strip.
    auto* strip = new TileStrip;
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(20, kStripPadding, 20, kStripPadding);
    layout->setSpacing(12);
    m_addTile = new AddDeviceTile(strip);
    layout->addWidget(m_addTile);
    // The trailing stretch keeps the tiles packed to the left when the row is narrower than the
    // view.
    layout->addStretch(1);
    connect(m_addTile, &QAbstractButton::clicked, this, &StatusView::addDeviceRequested);
    m_tiles = std::make_unique<KeyedWidgets<DeviceTile>>(*layout, 0);
    scroll->setContent(strip);
    // One tile plus the padding on both sides, that is kHeight + 32.
    scroll->setFixedHeight(DeviceTile::kHeight + 2 * kStripPadding);
    return scroll;
}

QWidget* StatusView::makeWidgetSection() {
    auto* section = new QWidget(this);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header =
        new TextLabel(QStringLiteral("WIDGETS"), TextStyle::caption2, Theme::Foreground::tertiary, section);
    header->setWeight(QFont::DemiBold);
    auto* headerBox = new QHBoxLayout;
    headerBox->setContentsMargins(20, 14, 20, 6);
    headerBox->addWidget(header);
    layout->addLayout(headerBox);

    // The hint and the list share the space below the header; syncWidgets shows exactly one of
    // them.
    m_emptyHint = new QWidget(section);
    auto* hintLayout = new QVBoxLayout(m_emptyHint);
    hintLayout->setContentsMargins(20, 0, 20, 0);
    auto* hint = new TextLabel(QStringLiteral("No widgets yet.\nPublish one from Claude Code."),
                               TextStyle::callout, Theme::Foreground::secondary, m_emptyHint);
    hint->setAlignment(Qt::AlignHCenter);
    hintLayout->addStretch(1);
    hintLayout->addWidget(hint);
    hintLayout->addStretch(1);
    layout->addWidget(m_emptyHint, 1);

    auto* scroll = new ScrollArea(Qt::Vertical, section);
    auto* list = new QWidget;
    m_rowLayout = new QVBoxLayout(list);
    m_rowLayout->setContentsMargins(0, 2, 0, 12);
    m_rowLayout->setSpacing(10);
    // Keeps the rows packed at the top when they don't fill the list.
    m_rowLayout->addStretch(1);
    m_rows = std::make_unique<KeyedWidgets<WidgetRow>>(*m_rowLayout, 0);
    scroll->setContent(list);
    // Kept so syncWidgets can hide the whole scroll area, not only its inner list.
    m_list = scroll;
    layout->addWidget(m_list, 1);
    return section;
}

std::vector<DeviceTile*> StatusView::tiles() const {
    std::vector<DeviceTile*> shown;
    // Copies the pointers out in the order KeyedWidgets keeps its entries.
    for (const auto& entry : m_tiles->entries()) shown.push_back(entry.second);
    return shown;
}

std::vector<WidgetRow*> StatusView::rows() const {
    std::vector<WidgetRow*> shown;
    for (const auto& entry : m_rows->entries()) shown.push_back(entry.second);
    return shown;
}

DeviceTile* StatusView::tile(const std::string& deviceId) const {
    return m_tiles->find(deviceId);
}

WidgetRow* StatusView::row(const std::string& widgetId) const {
    return m_rows->find(widgetId);
}

bool StatusView::showsEmptyHint() const {
    // isHidden reads the flag syncWidgets set, so the answer holds even while the view itself is
    // off screen; isVisible would need every ancestor shown.
    return !m_emptyHint->isHidden();
}

void StatusView::syncDevices() {
    const PairingRecords& devices = m_hub.pairedDevices();
    std::vector<std::string> ids;
    for (const kit::PairingRecord& device : devices) ids.push_back(device.deviceId);
    // Tiles are kept by id, so a phone that stays paired keeps its widget across refreshes.
    m_tiles->sync(ids, [this](const std::string& deviceId) {
        // Parented to the strip, where the add tile lives, so it joins the same layout.
        auto* tile = new DeviceTile(m_addTile->parentWidget());
        tile->setContextMenuPolicy(Qt::CustomContextMenu);
        // deviceId is captured by value and the menu is rebuilt on each request; for a phone
        // forgotten meanwhile deviceMenu returns null, and showMenu shows nothing.
        connect(tile, &QWidget::customContextMenuRequested, this, [this, tile, deviceId](const QPoint& pos) {
            showMenu(deviceMenu(deviceId), tile->mapToGlobal(pos));
        });
        return tile;
    });
    for (const kit::PairingRecord& device : devices) {
        // find cannot miss here: every id was just passed to sync.
        m_tiles->find(device.deviceId)->setName(QString::fromStdString(device.deviceName));
    }
    // New tiles need the connection state too, so it is applied to all tiles after every device
    // sync.
    syncConnected();
}

void StatusView::syncConnected() {
    // The hub does not say which phone is connected: any connection lights every tile.
    const bool connected = m_hub.connectedCount() > 0;
    for (DeviceTile* tile : tiles()) tile->setConnected(connected);
}

void StatusView::syncWidgets() {
    const WidgetManifests& widgets = m_hub.widgets();
    std::vector<std::string> ids;
    for (const kit::WidgetManifest& widget : widgets) ids.push_back(widget.id);
    m_rows->sync(ids, [this](const std::string& widgetId) { return makeRow(widgetId); });
    // Every manifest is pushed again, so a kept row takes changed fields while keeping its hover
    // state and icon.
    for (const kit::WidgetManifest& widget : widgets) m_rows->find(widget.id)->setWidget(widget);
    m_emptyHint->setVisible(widgets.empty());
    m_list->setVisible(!widgets.empty());
    // Without animation: rows just created or refreshed take their active state at once.
    syncOpenWidget(false);
}

WidgetRow* StatusView::makeRow(const std::string& widgetId) {
    auto* row = new WidgetRow(m_clock, m_rowLayout->parentWidget());
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &WidgetRow::clicked, this, [this, widgetId] { m_hub.openWidget(widgetId); });
    connect(row, &QWidget::customContextMenuRequested, this, [this, row, widgetId](const QPoint& pos) {
        showMenu(widgetMenu(widgetId), row->mapToGlobal(pos));
    });
    // The store answers at once; the badge ignores bytes for an icon it no longer shows.
    connect(row, &WidgetRow::pngWanted, this, [this, row, widgetId](const QString& value) {
        std::optional<std::string> bytes = m_hub.iconPNG(widgetId);
        row->badge().setPngBytes(value,
                                 bytes ? std::optional(QByteArray::fromStdString(*bytes)) : std::nullopt);
    });
    return row;
}

void StatusView::syncOpenWidget(bool animated) {
    const QString open = m_hub.openWidgetId();
    for (const auto& [id, row] : m_rows->entries()) {
        // A null id means no widget is open, so every row goes inactive; otherwise only the row
        // with the matching id is active.
        row->setActive(!open.isNull() && open.toStdString() == id, animated);
    }
}

QMenu* StatusView::deviceMenu(const std::string& deviceId) {
    const PairingRecords& devices = m_hub.pairedDevices();
    // Looked up afresh, so the menu shows the record as it is now.
    auto found = std::find_if(devices.begin(), devices.end(),
                              [&](const kit::PairingRecord& device) { return device.deviceId == deviceId; });
    if (found == devices.end()) return nullptr;
    // Copied so the rename lambda keeps this record even if the controller's list changes before
    // the item is chosen.
    const kit::PairingRecord record = *found;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("Rename\u2026")), &QAction::triggered, this,
            [this, record] { beginRename(record); });
    menu->addSeparator();
    // Bounded by outsideText, then elided on the right so the Forget item stays within
    // kMenuNameWidth pixels.
    const QString name =
        QFontMetrics(menu->font())
            .elidedText(outsideText(QString::fromStdString(record.deviceName), kMenuNameLimit),
                        Qt::ElideRight, kMenuNameWidth);
    QAction* forget =
        DestructiveMenuStyle::addDestructiveAction(*menu, menuText(QStringLiteral("Forget ") + name));
    connect(forget, &QAction::triggered, this, [this, deviceId] { m_hub.forgetDevice(deviceId); });
    return menu;
}

QMenu* StatusView::widgetMenu(const std::string& widgetId) {
    // A widget that is not shown gets no menu.
    if (!m_rows->find(widgetId)) return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("Show on iPhone")), &QAction::triggered, this,
            [this, widgetId] { m_hub.openWidget(widgetId); });
    menu->addSeparator();
    connect(DestructiveMenuStyle::addDestructiveAction(*menu, QStringLiteral("Delete")), &QAction::triggered,
            this, [this, widgetId] { m_hub.deleteWidget(widgetId); });
    return menu;
}

void StatusView::showMenu(QMenu* menu, const QPoint& globalPos) {
    if (menu) menu->popup(globalPos);
}

void StatusView::beginRename(const kit::PairingRecord& record) {
    // Closes any alert that is already open, so at most one exists at a time.
    endRename();
    auto* alert = new QWidget;
    auto* layout = new QVBoxLayout(alert);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    auto* title = new TextLabel(QStringLiteral("Rename display"), TextStyle::headline,
                                Theme::Foreground::primary, alert);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    auto* field = new QLineEdit(alert);
    // What the field shows is what Save sends: the name as the tile shows it, escapes included.
    field->setText(outsideText(QString::fromStdString(record.deviceName), field->maxLength() - 1));
    field->setPlaceholderText(QStringLiteral("Name"));
    field->selectAll();
    layout->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new PushButton(QStringLiteral("Cancel"), PushButton::Kind::bordered, alert);
    auto* save = new PushButton(QStringLiteral("Save"), PushButton::Kind::prominent, alert);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    save->setObjectName(QStringLiteral("saveButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    m_renameField = field;
    // 300 pixels wide and as tall as the layout needs at that width; hosted on the window, so it
    // covers more than this view.
    m_renameAlert =
        new Sheet(alert, {kRenameAlertWidth, layout->totalHeightForWidth(kRenameAlertWidth)}, window());
    m_renameAlert->setDefaultButton(save);
    // Comes after the Sheet constructor, which focuses the sheet itself, so the caret ends up in
    // the field.
    field->setFocus(Qt::OtherFocusReason);
    connect(m_renameAlert, &Sheet::dismissRequested, this, &StatusView::endRename);
    connect(cancel, &QAbstractButton::clicked, this, &StatusView::endRename);
    connect(save, &QAbstractButton::clicked, this, [this, deviceId = record.deviceId] {
        // Read before endRename, which closes the sheet and clears the field pointer; if the field
        // is already gone, an empty name is sent.
        const QString name = m_renameField ? m_renameField->text() : QString();
        endRename();
        m_hub.renameDevice(deviceId, name);
    });
}

Sheet* StatusView::renameAlert() const {
    return m_renameAlert;
}

QLineEdit* StatusView::renameField() const {
    return m_renameField;
}

void StatusView::endRename() {
    // close() takes the sheet off screen and only schedules its deletion; the pointers are cleared
    // at once so beginRename can open a new alert straight away.
    if (m_renameAlert) m_renameAlert->close();
    m_renameAlert = nullptr;
    m_renameField = nullptr;
}

}  // namespace quorl::app
