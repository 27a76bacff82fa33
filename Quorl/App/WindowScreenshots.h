// A picture of the main window in a PNG file, for tests that drive the real program: written whenever the
// window is presented and whenever the pairing code changes, as long as the window is visible and a
// pairing code exists. The file is replaced in one step (a temporary file renamed over it), so a reader
// never sees half a picture. The program enables it when QUORL_SCREENSHOT names the file. GUI thread
// only.
#pragma once

#include <QObject>
#include <QString>

namespace quorl::app {

class HubController;
class MainWindow;

class WindowScreenshots : public QObject {
    Q_OBJECT

  public:
    WindowScreenshots(MainWindow& window, HubController& hub, QString file);

  Q_SIGNALS:
    void written();

  private:
    void scheduleCapture();
    void capture();

    MainWindow& window_;
    HubController& hub_;
    QString file_;
    bool pending_ = false;
};

}  // namespace quorl::app
