#include "Quorl/App/MainWindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>

#include "Quorl/Windows/QuorlBackground.h"

namespace quorl::app {

namespace {

bool platformStacksWindows() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

MainWindow::MainWindow(std::function<bool()> hasTray, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), hasTray_(std::move(hasTray)) {
    setObjectName(QStringLiteral("quorl-main"));
    setWindowTitle(QStringLiteral("Quorl"));
    setFixedSize(kWidth, kHeight);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The background takes no mouse events; the content, laid in the same cell after it, is on top.
    layout->addWidget(new QuorlBackground(this), 0, 0);
}

void MainWindow::setContent(QWidget* content) {
    if (content_) content_->deleteLater();
    content_ = content;
    if (!content) return;
    content->setParent(this);
    content->setFixedSize(kWidth, kHeight);
    static_cast<QGridLayout*>(layout())->addWidget(content, 0, 0, Qt::AlignCenter);
}

void MainWindow::present() {
    const bool appearing = isHidden();
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    // Platforms with no window stacking (offscreen, minimal) only warn that they cannot raise.
    if (platformStacksWindows()) raise();
    activateWindow();
    if (appearing) Q_EMIT appeared();
    Q_EMIT presented();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing only hides the window: the hub, the feeds and the tray go on.
    QWidget::closeEvent(event);
    if (!hasTray_()) Q_EMIT quitRequested();
}

}  // namespace quorl::app
