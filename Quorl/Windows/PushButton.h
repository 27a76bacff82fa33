// The windows' buttons, painted from the theme so they follow light and dark: `prominent` (accent
// fill, white text: the default action of a sheet), `bordered` (a quiet surface: Cancel) and
// `borderless` (accent text only: Add, Update). Labels are the windows' own texts. Reached by Tab, not
// focused by a click. GUI thread only.
#pragma once

#include <QAbstractButton>

namespace quorl::app {

class PushButton : public QAbstractButton {
    Q_OBJECT

  public:
    enum class Kind { prominent, bordered, borderless };

    PushButton(const QString& text, Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill() const;
    QColor textColour() const;

    Kind m_kind;
};

}  // namespace quorl::app
