#include "Quorl/App/WindowScreenshots.h"

#include <QImage>
#include <QSaveFile>
#include <QTimer>

#include "Quorl/App/MainWindow.h"
#include "Quorl/Controller/HubController.h"
#include "QuorlServer/Log.h"

namespace quorl::app {

WindowScreenshots::WindowScreenshots(MainWindow& window, HubController& hub, QString file)
    : QObject(&window), window_(window), hub_(hub), file_(std::move(file)) {
    connect(&window, &MainWindow::presented, this, &WindowScreenshots::scheduleCapture);
    connect(&hub, &HubController::qrCodeChanged, this, &WindowScreenshots::scheduleCapture);
    connect(&hub, &HubController::listening, this, &WindowScreenshots::scheduleCapture);
}

// Taken once the event loop has run the other handlers of the same change, so the content shows it.
void WindowScreenshots::scheduleCapture() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        pending_ = false;
        capture();
    });
}

void WindowScreenshots::capture() {
    if (!window_.isVisible() || hub_.qrCode().isNull() || hub_.boundPort() == 0) return;
    QSaveFile file(file_);
    if (!file.open(QIODevice::WriteOnly) || !window_.grab().toImage().save(&file, "PNG") || !file.commit()) {
        server::Log::warning("screenshot", "cannot write " + file_.toStdString());
        return;
    }
    Q_EMIT written();
}

}  // namespace quorl::app
