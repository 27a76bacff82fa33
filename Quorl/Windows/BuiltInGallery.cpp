/*
 * Builds the built-in widget sheet: a header with Done, a limit note and a scrolling list with one
 * GalleryRow per catalog entry. Rows forward Add and Update requests to the controller. The
 * controller's widgetsChanged signal runs sync, which shows the note when the store is full and
 * sets each row's state. The free functions hold the row-state and limit rules apart from any
 * widget.
 */
#include "Quorl/Windows/BuiltInGallery.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Quorl/Controller/HubController.h"
#include "Quorl/Windows/Divider.h"
#include "Quorl/Windows/GalleryRow.h"
#include "Quorl/Windows/PushButton.h"
#include "Quorl/Windows/ScrollArea.h"
#include "Quorl/Windows/TextLabel.h"

namespace quorl::app {

// The build fails if this limit and the controller's install cap drift apart.
static_assert(kWidgetLimit == HubController::kMaxWidgetsBeforeInstall + 1,
              "the gallery disables Add exactly where the controller refuses an install");

GalleryRowState galleryRowState(const BuiltInWidget& entry,
                                const std::optional<kit::WidgetManifest>& installed) {
    if (!installed) return GalleryRowState::notInstalled;
    // For example, an installed manifest with no builtInVersion against entry version 2 counts as
    // 0 < 2, so it needs an update; version 2 or 3 is current.
    return installed->builtInVersion.value_or(0) < entry.version ? GalleryRowState::needsUpdate
                                                                 : GalleryRowState::current;
}

bool widgetLimitReached(std::size_t storedWidgets) {
    // Exactly kWidgetLimit stored widgets already counts as full.
    return storedWidgets >= kWidgetLimit;
}

QString widgetLimitNote() {
    return QStringLiteral("Widget limit reached (%1). Remove one to add another.").arg(kWidgetLimit);
}

BuiltInGallery::BuiltInGallery(HubController& hub, QWidget* parent) : QWidget(parent), m_hub(hub) {
    setObjectName(QStringLiteral("builtInGallery"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 20, 14);
    header->addWidget(new TextLabel(QStringLiteral("Built-in widgets"), TextStyle::headline,
                                    Theme::Foreground::primary, this),
                      0, Qt::AlignVCenter);
    header->addStretch(1);
    m_done = new PushButton(QStringLiteral("Done"), PushButton::Kind::prominent, this);
    m_done->setObjectName(QStringLiteral("doneButton"));
    header->addWidget(m_done);
    layout->addLayout(header);
    layout->addWidget(new Divider(1, this));

    m_limitBox = new QWidget(this);
    auto* limit = new QHBoxLayout(m_limitBox);
    limit->setContentsMargins(20, 10, 20, 0);
    m_limitNote =
        new TextLabel(widgetLimitNote(), TextStyle::caption, Theme::Foreground::secondary, m_limitBox);
    limit->addWidget(m_limitNote);
    layout->addWidget(m_limitBox);

    auto* scroll = new ScrollArea(Qt::Vertical, this);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(16, 12, 16, 12);
    rows->setSpacing(10);
    for (const BuiltInWidget& entry : m_hub.builtInCatalog()) {
        auto* row = new GalleryRow(entry, list);
        rows->addWidget(row);
        // Rows are made once and live with the gallery; the catalog never changes.
        connect(row, &GalleryRow::addRequested, this, [this, row] { m_hub.installBuiltIn(row->entry()); });
        connect(row, &GalleryRow::updateRequested, this, [this, row] { m_hub.updateBuiltIn(row->entry()); });
        m_rows.push_back(row);
    }
    rows->addStretch(1);
    scroll->setContent(list);
    layout->addWidget(scroll, 1);

    connect(m_done, &QAbstractButton::clicked, this, &BuiltInGallery::done);
    connect(&m_hub, &HubController::widgetsChanged, this, &BuiltInGallery::sync);
    // The first sync sets the note and the rows before any widgetsChanged arrives.
    sync();
}

BuiltInGallery::~BuiltInGallery() = default;

bool BuiltInGallery::showsLimitNote() const {
    // Uses isHidden rather than isVisible so that the answer reflects sync's choice even while the
    // gallery itself is not on screen.
    return !m_limitBox->isHidden();
}

void BuiltInGallery::sync() {
    const bool full = widgetLimitReached(m_hub.widgets().size());
    // Hiding the whole box, margins included, removes it from the layout so the list moves up.
    m_limitBox->setVisible(full);
    for (GalleryRow* row : m_rows)
        row->setState(galleryRowState(row->entry(), m_hub.installedManifest(row->entry())), !full);
}

}  // namespace quorl::app
