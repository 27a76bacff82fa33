// A picture of the main window in a PNG file, for tests that drive the real program: written whenever the
// window is presented, the pairing code changes or the hub starts listening, as long as the window is
// visible, a pairing code exists and the hub has bound its ports. So the file appearing tells a test
// that the program serves and shows its code. It is replaced in one step (a temporary file renamed over
// it), so a reader never sees half a picture, and it is 0600: the code in it pairs a phone. The program
// enables it when QUORL_SCREENSHOT names the file. GUI thread only.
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
