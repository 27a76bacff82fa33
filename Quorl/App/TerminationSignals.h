// SIGTERM and SIGINT delivered as a Qt signal on the GUI thread, where quitting is safe. The handler
// only writes the signal's number to a pipe, the one thing it may safely do; a socket notifier on the
// other end reads it in the event loop. One per process; the default actions return when it goes.
#pragma once

#include <memory>

#include <QObject>

class QSocketNotifier;

namespace quorl::app {

class TerminationSignals : public QObject {
    Q_OBJECT

  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or the handlers could not be set up (the signals then keep their defaults).
    bool isInstalled() const { return notifier_ != nullptr; }

  Q_SIGNALS:
    void received(int signal);

  private:
    void readPending();

    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quorl::app
