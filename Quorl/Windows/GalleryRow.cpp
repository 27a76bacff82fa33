/*
 * Builds the row once in the constructor; after that, setState changes only visibility, enablement
 * and opacity. The layout holds the icon, a stretching column of name and subtitle, and all three
 * trailing controls. setState shows only the one that matches the state, and hidden widgets take
 * no layout space. The card and the child texts and symbols share rowOpacity, so a current entry
 * is dimmed to 0.6 throughout.
 */
#include "Quorl/Windows/GalleryRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Quorl/Windows/PushButton.h"
#include "Quorl/Windows/Surfaces.h"
#include "Quorl/Windows/Symbol.h"
#include "Quorl/Windows/TextLabel.h"

namespace quorl::app {
namespace {

constexpr double kRadius = 12;
constexpr int kIconWidth = 30;

}  // namespace

GalleryRow::GalleryRow(const BuiltInWidget& entry, QWidget* parent) : QWidget(parent), m_entry(entry) {
    setObjectName(QStringLiteral("galleryRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(12);

    // Sized like title2 text but fixed at 30 pixels wide, so the text column starts at the same
    // place in every row whatever the symbol's own width.
    m_icon =
        new SymbolView(QString::fromStdString(entry.icon), textSize(TextStyle::title2), Theme::accent, this);
    m_icon->setFixedWidth(kIconWidth);
    m_icon->setMinimumHeight(m_icon->sizeHint().height());
    layout->addWidget(m_icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_name =
        new TextLabel(QString::fromStdString(entry.name), TextStyle::body, Theme::Foreground::primary, this);
    m_subtitle = new TextLabel(QString::fromStdString(entry.subtitle), TextStyle::caption,
                               Theme::Foreground::secondary, this);
    texts->addWidget(m_name);
    texts->addWidget(m_subtitle);
    // Stretch 1 gives the text column all spare width, which pushes the trailing control to the
    // right edge.
    layout->addLayout(texts, 1);

    m_update = new PushButton(QStringLiteral("Update"), PushButton::Kind::borderless, this);
    m_add = new PushButton(QStringLiteral("Add"), PushButton::Kind::borderless, this);
    m_check = new SymbolView(QStringLiteral("checkmark.circle.fill"), 16, Theme::green, this);
    m_check->setFixedSize(m_check->sizeHint());
    for (QWidget* control :
         {static_cast<QWidget*>(m_update), static_cast<QWidget*>(m_add), static_cast<QWidget*>(m_check)}) {
        layout->addWidget(control, 0, Qt::AlignVCenter);
    }
    connect(m_add, &QAbstractButton::clicked, this, &GalleryRow::addRequested);
    connect(m_update, &QAbstractButton::clicked, this, &GalleryRow::updateRequested);
    // Runs setState once, so only Add is visible until the owner sets the real state.
    setState(GalleryRowState::notInstalled, true);
}

void GalleryRow::setState(GalleryRowState state, bool canAdd) {
    m_state = state;
    m_update->setVisible(state == GalleryRowState::needsUpdate);
    m_add->setVisible(state == GalleryRowState::notInstalled);
    // canAdd is applied even while Add is hidden, so the button is already right when a later
    // state shows it.
    m_add->setEnabled(canAdd);
    m_check->setVisible(state == GalleryRowState::current);
    const double opacity = rowOpacity();
    m_icon->setSymbolOpacity(opacity);
    m_name->setTextOpacity(opacity);
    m_subtitle->setTextOpacity(opacity);
    m_check->setSymbolOpacity(opacity);
    update();
}

void GalleryRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // This opacity dims only the card; the children paint themselves, which is why setState dims
    // each one separately.
    painter.setOpacity(rowOpacity());
    painter.fillPath(Surfaces::rounded(rect(), kRadius), Surfaces::material(palette()));
}

}  // namespace quorl::app
