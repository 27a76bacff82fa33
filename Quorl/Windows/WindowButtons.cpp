/*
 * Paints and wires the frameless window's close and minimise buttons. Each WindowButton draws a
 * filled dot, accent-coloured only while pressed, and draws its symbol only when told to.
 * WindowButtons lays the two side by side with no gaps. It turns hovering over the whole group
 * into setSymbolShown on both buttons and sends their clicks to the top-level window.
 */
#include "Quorl/Windows/WindowButtons.h"

#include <QHBoxLayout>
#include <QPainter>

#include "Quorl/Windows/Theme.h"

namespace quorl::app {

WindowButton::WindowButton(Kind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind) {
    setObjectName(kind == Kind::close ? QStringLiteral("closeWindowButton")
                                      : QStringLiteral("minimizeWindowButton"));
    setAccessibleName(kind == Kind::close ? tr("Close") : tr("Minimize"));
    setFocusPolicy(Qt::NoFocus);  // the keyboard has the window manager's own keys for this
    // Fixed at sizeHint, 12 + 2 × 4 = 20 pixels square, so a layout cannot stretch or shrink the
    // hit area.
    setFixedSize(sizeHint());
}

void WindowButton::setSymbolShown(bool shown) {
    // An unchanged value returns early, so repeated enter or leave events cause no repaint.
    if (shown == m_symbolShown) return;
    m_symbolShown = shown;
    update();
}

void WindowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dot(kMargin, kMargin, kDiameter, kDiameter);
    const QColor fill = isDown() ? Theme::accent.resolve(palette())
                                 : Theme::foreground(palette(), Theme::Foreground::tertiary);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(dot);
    if (!m_symbolShown) return;

    // In the text colour, as the header's other symbols: the window colour on the grey dot all but
    // vanished in light mode.
    QPen pen(Theme::foreground(palette(), Theme::Foreground::primary), 1.4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QPointF centre = dot.center();
    // With a 12-pixel dot the arm is 2.64 pixels, so each cross stroke spans about 5.3 pixels; the
    // minus adds half a pixel at each end, about 6.3.
    const qreal arm = kDiameter * 0.22;
    if (m_kind == Kind::close) {
        painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
        painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
    } else {
        painter.drawLine(centre + QPointF(-arm - 0.5, 0), centre + QPointF(arm + 0.5, 0));
    }
}

WindowButtons::WindowButtons(QWidget* parent)
    : QWidget(parent),
      m_close(new WindowButton(WindowButton::Kind::close, this)),
      m_minimize(new WindowButton(WindowButton::Kind::minimize, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_close);
    row->addWidget(m_minimize);
    // window() is the top-level widget, so close() goes through its close event and the host
    // decides what happens.
    connect(m_close, &QAbstractButton::clicked, this, [this] { window()->close(); });
    connect(m_minimize, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
}

// Hover is tracked on the group rather than each button, so moving from close to minimise keeps
// both symbols shown.
void WindowButtons::enterEvent(QEnterEvent*) {
    showSymbols(true);
}

void WindowButtons::leaveEvent(QEvent*) {
    showSymbols(false);
}

void WindowButtons::showSymbols(bool shown) {
    m_close->setSymbolShown(shown);
    m_minimize->setSymbolShown(shown);
}

}  // namespace quorl::app
