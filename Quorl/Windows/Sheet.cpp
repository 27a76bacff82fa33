#include "Quorl/Windows/Sheet.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWindow>

#include "Quorl/Windows/QuorlBackground.h"
#include "Quorl/Windows/Surfaces.h"
#include "Quorl/Windows/Theme.h"

namespace quorl::app {
namespace {

constexpr double kCardRadius = 12;
constexpr double kShadowBlur = 18;
constexpr QPointF kShadowOffset{0, 6};

QColor backdrop(const QPalette& palette) {
    return Theme::isDark(palette) ? QColor(0, 0, 0, 110) : QColor(40, 30, 20, 70);
}

bool takesTabFocus(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

}  // namespace

Sheet::Sheet(QWidget* content, QSize contentSize, QWidget* host)
    : QWidget(host),
      m_content(content),
      m_contentSize(contentSize),
      m_previousFocus(QApplication::focusWidget()) {
    setFocusPolicy(Qt::StrongFocus);
    // close() takes it off the screen at once and deletes it once the event that closed it is over.
    setAttribute(Qt::WA_DeleteOnClose);
    content->setParent(this);
    content->setFixedSize(contentSize);
    host->installEventFilter(this);
    place();
    show();
    raise();
    // Focus goes to the sheet, so the keys reach it and not what lies beneath; Tab moves inside.
    setFocus(Qt::OtherFocusReason);
}

Sheet::~Sheet() {
    if (m_previousFocus) m_previousFocus->setFocus(Qt::OtherFocusReason);
}

QRect Sheet::cardGeometry() const {
    return m_content->geometry();
}

bool Sheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void Sheet::place() {
    setGeometry(parentWidget()->rect());
    const QSize size = m_contentSize.boundedTo(this->size());
    m_content->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    m_card = QPixmap();
}

void Sheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backdrop(palette()));
    const QRectF card = cardGeometry();
    Surfaces::paintShadow(painter, card, kCardRadius, kShadowBlur, kShadowOffset, QColor(0, 0, 0, 90));

    const qreal ratio = devicePixelRatioF();
    if (m_card.isNull() || m_card.devicePixelRatio() != ratio) m_card = renderCard(card.size(), ratio);
    painter.drawPixmap(card.topLeft(), m_card);
}

// The window's background cut to the card's rounded shape, with smooth corners (a clip path would
// leave them jagged), and a hairline around it.
QPixmap Sheet::renderCard(QSizeF size, qreal ratio) const {
    QImage background((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    background.setDevicePixelRatio(ratio);
    {
        QPainter painter(&background);
        paintBackground(painter, size, palette());
    }
    QPixmap card((size * ratio).toSize());
    card.setDevicePixelRatio(ratio);
    card.fill(Qt::transparent);
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(QPointF(0, 0), size);
    painter.fillPath(Surfaces::rounded(shape, kCardRadius), Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.drawImage(QPointF(0, 0), background);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(Surfaces::separator(palette()), 1));
    painter.drawPath(Surfaces::rounded(shape.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius));
    return card;
}

void Sheet::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) m_card = QPixmap();
    QWidget::changeEvent(event);
}

void Sheet::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            Q_EMIT dismissRequested();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_default && m_default->isEnabled()) m_default->click();
            return;
        default:
            event->accept();  // nothing reaches the widgets beneath
    }
}

void Sheet::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || cardGeometry().contains(event->position().toPoint())) return;
    if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
}

void Sheet::wheelEvent(QWheelEvent* event) {
    event->accept();
}

bool Sheet::focusNextPrevChild(bool next) {
    // Walk the window's focus chain from the current focus and stop at the first widget inside the
    // sheet that takes Tab; never leave the sheet.
    QWidget* start = focusWidget() && isAncestorOf(focusWidget()) ? focusWidget() : this;
    QWidget* candidate = start;
    do {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate != this && isAncestorOf(candidate) && takesTabFocus(candidate)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (candidate != start);
    return true;
}

}  // namespace quorl::app
