#include "Quorl/App/RunQuorl.h"

#include <QApplication>

#include <iostream>

#include "Quorl/App/SingleInstance.h"
#include "Quorl/App/TerminationSignals.h"
#include "QuorlServer/DescriptorLimit.h"
#include "QuorlServer/Log.h"

namespace quorl::app {

namespace {

// Another Quorl runs: ask it to show its window. 0 when it did, 1 when it did not answer.
int showRunningInstance(SingleInstance& instance) {
    if (auto error = instance.askToShowWindow()) {
        std::cerr << "quorl: Quorl is already running but did not answer: " << error->toStdString() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

int runQuorl(int argc, char** argv, const ContentFactory& content) {
    server::DescriptorLimit::raise();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorl"));
    QApplication::setDesktopFileName(QStringLiteral("quorl"));
    // The window may be hidden while the hub, the feeds and the tray go on; quitting is explicit.
    QApplication::setQuitOnLastWindowClosed(false);

    TerminationSignals signals;
    SingleInstance instance;
    switch (instance.claim()) {
        case SingleInstance::Claim::heldByAnother:
            return showRunningInstance(instance);
        case SingleInstance::Claim::noBus:
            server::Log::warning("instance", "no session bus: a second Quorl would not be noticed");
            break;
        case SingleInstance::Claim::owned:
            break;
    }

    QuorlApp app(content);
    QObject::connect(&signals, &TerminationSignals::received, &app, &QuorlApp::quit);
    QObject::connect(&instance, &SingleInstance::showWindowRequested, &app, &QuorlApp::present);
    if (const QString file = qEnvironmentVariable(kScreenshotVariable); !file.isEmpty()) {
        app.captureWindowTo(file);
    }
    app.present();
    return QApplication::exec();
}

}  // namespace quorl::app
