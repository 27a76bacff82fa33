// The frameless main window's own close and minimise buttons, in the header's leading area where a
// title bar would keep them: two small circles in the tertiary foreground colour that show their
// symbol, in the text colour, while the pointer is over either, and turn to the accent colour when
// pressed. Close asks the
// window to close (the host decides whether that hides or quits); minimise minimises it. GUI thread only.
#pragma once

#include <QAbstractButton>
#include <QWidget>

namespace quorl::app {

class WindowButton : public QAbstractButton {
    Q_OBJECT

  public:
    enum class Kind { close, minimize };

    WindowButton(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QSize sizeHint() const override { return {kDiameter + 2 * kMargin, kDiameter + 2 * kMargin}; }
    // Whether the symbols show: while the pointer is over the group the button belongs to.
    void setSymbolShown(bool shown);

    static constexpr int kDiameter = 12;
    static constexpr int kMargin = 4;  // around the circle, so the target is larger than the dot

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Kind m_kind;
    bool m_symbolShown = false;
};

class WindowButtons : public QWidget {
    Q_OBJECT

  public:
    explicit WindowButtons(QWidget* parent = nullptr);

    WindowButton& closeButton() const { return *m_close; }
    WindowButton& minimizeButton() const { return *m_minimize; }

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void showSymbols(bool shown);

    WindowButton* m_close = nullptr;
    WindowButton* m_minimize = nullptr;
};

}  // namespace quorl::app
