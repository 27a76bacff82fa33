#include "Quorl/App/WindowScreenshots.h"

#include <QBuffer>
#include <QImage>
#include <QTimer>

#include "Platform/Files/AtomicFile.h"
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

// The picture shows a live pairing token, so it is written 0600 like every other secret Quorl keeps: a
// local user who could read it could pair as a phone.
void WindowScreenshots::capture() {
    if (!window_.isVisible() || hub_.qrCode().isNull() || hub_.boundPort() == 0) return;
    QByteArray png;
    QBuffer buffer(&png);
    const bool encoded = buffer.open(QIODevice::WriteOnly) && window_.grab().toImage().save(&buffer, "PNG");
    const std::string path = file_.toStdString();
    if (!encoded || files::AtomicFile::write(path, std::string_view(png.constData(), png.size()),
                                             files::AtomicFile::Sync::none, 0600)) {
        server::Log::warning("screenshot", "cannot write " + path);
        return;
    }
    Q_EMIT written();
}

}  // namespace quorl::app
