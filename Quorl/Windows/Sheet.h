// A panel over the whole of a host widget, modal for it: a dimmed backdrop that takes every click (a
// press on it moves the window, as the header does), and the content centred on a card with the
// window's background. Escape asks for dismissal, Return presses the default button, Tab stays inside.
// The sheet owns its content; whoever opened it closes it with close(), which deletes it. GUI thread
// only.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace quorl::app {

class Sheet : public QWidget {
    Q_OBJECT

  public:
    // Shows content, sized contentSize, over host at once and moves the keyboard focus into it.
    Sheet(QWidget* content, QSize contentSize, QWidget* host);
    ~Sheet() override;

    QWidget* content() const { return m_content; }
    QRect cardGeometry() const;
    // The button Return presses.
    void setDefaultButton(QAbstractButton* button) { m_default = button; }

  Q_SIGNALS:
    // Escape: the user wants the sheet closed without its default action.
    void dismissRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void place();
    QPixmap renderCard(QSizeF size, qreal ratio) const;

    QWidget* m_content;
    QSize m_contentSize;
    QPointer<QAbstractButton> m_default;
    QPointer<QWidget> m_previousFocus;
    QPixmap m_card;  // the card's background at the current size, palette and pixel ratio
};

}  // namespace quorl::app
