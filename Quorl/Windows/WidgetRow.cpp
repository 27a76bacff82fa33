#include "Quorl/Windows/WidgetRow.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "Quorl/Windows/Surfaces.h"
#include "Quorl/Windows/Symbol.h"
#include "Quorl/Windows/TextLabel.h"
#include "Quorl/Windows/Texts.h"
#include "Quorl/Windows/Theme.h"
#include "Quorl/Windows/WidgetIconBadge.h"

namespace quorl::app {
namespace {

constexpr double kCardRadius = 12;
constexpr double kBorderWidth = 1.5;
constexpr Timed kActiveFade{0.3, kEaseInOut};
constexpr int kStatusSide = 20;
constexpr double kPlayOpacity = 0.85;
// A name wraps over as many lines as it needs, up to this many characters: a few lines in the window,
// and a name of any size costs no more than that to lay out.
constexpr qsizetype kNameLimit = 200;
// Beyond what a date can show: such a time stamp is not a date.
constexpr double kLatestSeconds = 253402300799.0;  // 9999-12-31 23:59:59 UTC

// The card: the part of the row that is a button.
class RowCard final : public QAbstractButton {
  public:
    RowCard(const AnimatedValue& activeLevel, QWidget* parent)
        : QAbstractButton(parent), m_activeLevel(activeLevel) {
        setFocusPolicy(Qt::TabFocus);
        // A button is one line high by default; the card grows with a name that wraps.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        painter.fillPath(Surfaces::rounded(box, kCardRadius), isDown()
                                                                  ? Surfaces::material(palette()).darker(104)
                                                                  : Surfaces::material(palette()));
        const double level = m_activeLevel.value();
        if (level > 0) {
            // Drawn inside the shape, as a border of the card rather than around it.
            const double inset = kBorderWidth / 2;
            painter.setOpacity(level);
            painter.setPen(QPen(Theme::green.resolve(palette()), kBorderWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(
                Surfaces::rounded(box.adjusted(inset, inset, -inset, -inset), kCardRadius - inset));
            painter.setOpacity(1);
        }
        if (Surfaces::showsFocus(*this)) {
            painter.setPen(QPen(Theme::accent.resolve(palette()), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(Surfaces::rounded(box.adjusted(1, 1, -1, -1), kCardRadius - 1));
        }
    }

  private:
    const AnimatedValue& m_activeLevel;
};

// The 20 by 20 slot at the end of the card: the check mark (kept in place even when invisible) and,
// above it, the play symbol.
class StatusSlot final : public QWidget {
  public:
    explicit StatusSlot(const WidgetRow& row, QWidget* parent) : QWidget(parent), m_row(row) {
        setFixedSize(kStatusSide, kStatusSide);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (const double check = m_row.checkOpacity(); check > 0) {
            painter.setOpacity(check);
            paintSymbol(painter, rect(), "checkmark.circle.fill", 16, Theme::green.resolve(palette()));
        }
        if (m_row.showsPlay()) {
            painter.setOpacity(kPlayOpacity);
            paintSymbol(painter, rect(), "play.circle.fill", 15, Theme::accent.resolve(palette()));
        }
    }

  private:
    const WidgetRow& m_row;
};

}  // namespace

QString publishedText(std::optional<double> publishedAt, const QLocale& locale) {
    static const QString kNone = QStringLiteral("\u2014");
    if (!publishedAt || !std::isfinite(*publishedAt) || std::abs(*publishedAt) > kLatestSeconds) return kNone;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(std::llround(*publishedAt * 1000));
    if (!time.isValid()) return kNone;
    return locale.toString(time, QStringLiteral("MMM d \u00b7 h:mm AP"));
}

WidgetRow::WidgetRow(FrameClock& clock, QWidget* parent) : QWidget(parent), m_activeLevel(0, clock, this) {
    setObjectName(QStringLiteral("widgetRow"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    m_card = new RowCard(m_activeLevel, this);
    outer->addWidget(m_card);

    auto* layout = new QHBoxLayout(m_card);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(10);
    m_badge = new WidgetIconBadge(m_card);
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_name = new TextLabel(QString(), TextStyle::body, Theme::Foreground::primary, m_card);
    m_published = new TextLabel(QString(), TextStyle::caption, Theme::Foreground::secondary, m_card);
    texts->addWidget(m_name);
    texts->addWidget(m_published);
    layout->addLayout(texts, 1);
    m_status = new StatusSlot(*this, m_card);
    layout->addWidget(m_status, 0, Qt::AlignVCenter);
    // Every press on the card is the card's, wherever it lands.
    for (QWidget* child : {static_cast<QWidget*>(m_badge), static_cast<QWidget*>(m_name),
                           static_cast<QWidget*>(m_published), m_status}) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    connect(m_card, &QAbstractButton::clicked, this, &WidgetRow::clicked);
    connect(m_badge, &WidgetIconBadge::pngWanted, this, &WidgetRow::pngWanted);
    connect(&m_activeLevel, &AnimatedValue::valueChanged, this, [this] {
        m_card->update();
        m_status->update();
    });
}

void WidgetRow::setWidget(const kit::WidgetManifest& widget) {
    m_widget = widget;
    m_name->setText(outsideText(QString::fromStdString(widget.name), kNameLimit));
    m_published->setText(publishedText(widget.publishedAt));
    m_badge->setIcon(widget.icon);
}

void WidgetRow::setActive(bool active, bool animated) {
    if (active == m_active) return;
    m_active = active;
    const double level = active ? 1 : 0;
    if (animated) {
        m_activeLevel.animateTo(level, kActiveFade);
    } else {
        m_activeLevel.setValue(level);
    }
    m_status->update();
}

void WidgetRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void WidgetRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void WidgetRow::setHovering(bool hovering) {
    if (hovering == m_hovering) return;
    m_hovering = hovering;
    m_status->update();
}

}  // namespace quorl::app
