// The main window "quorl-main", titled "Quorl": 420 by 560 logical pixels, fixed, without a title bar
// (the content's drag area moves it), the wood-grain background behind the content. present() is the
// one way the program shows it; showing it when it was hidden is an appearance, bringing forward a
// window that is visible or minimised is not. Closing hides it; where no tray icon can bring it back,
// closing also asks the program to quit. GUI thread only.
#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

namespace quorl::app {

class MainWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 560;

    // `hasTray` is asked at each close: whether a tray icon is there to open the window again.
    explicit MainWindow(std::function<bool()> hasTray, QWidget* parent = nullptr);

    // Lays `content` over the background; the window takes ownership. Null leaves the background alone.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Shows the window, or un-minimises it, and brings it to the front.
    void present();

  Q_SIGNALS:
    // present() showed the window while it was hidden.
    void appeared();
    // After every present().
    void presented();
    // Closed while no tray icon can reopen it.
    void quitRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    std::function<bool()> hasTray_;
    QPointer<QWidget> content_;
};

}  // namespace quorl::app
