// A private X server (Xvfb) for one test. Xvfb picks a free display itself and reports it (-displayfd),
// so parallel tests never race for a display number. xdotool drives its keyboard.
#pragma once

#include <memory>

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace quorl::desktop::testing {

class XServer {
  public:
    // Null (and a test failure) when Xvfb does not come up.
    static std::unique_ptr<XServer> start();
    ~XServer();

    const QByteArray& display() const { return display_; }
    // Runs xdotool against this display to its end; false (and a test failure) when it fails.
    bool xdotool(const QStringList& arguments);
    // Ends the server and waits for it.
    void stop();

  private:
    XServer() = default;

    QProcess xvfb_;
    QByteArray display_;
};

}  // namespace quorl::desktop::testing
