// The three loops (refresh every 2 s, statistics every second, usage every minute), started once per
// process and kept while the hub is off, and the pairing QR code the refresh loop keeps current.
#include <algorithm>
#include <array>

#include "Quorl/Controller/HubController.h"
#include "QuorlKit/Models/PairingPayload.h"
#include "QuorlServer/Log.h"

namespace quorl::app {

namespace {
// Live data reaches a widget by its exact name; the first widget in display order with it is fed.
constexpr std::array<std::string_view, 2> kUsageWidgetNames = {"Claude Code", "Claude Code usage"};

const kit::WidgetManifest* firstNamed(const WidgetManifests& widgets, std::string_view name) {
    auto found =
        std::find_if(widgets.begin(), widgets.end(), [&](const auto& widget) { return widget.name == name; });
    return found == widgets.end() ? nullptr : &*found;
}
}  // namespace

void HubController::startLoops() {
    if (loopsStarted_) return;
    loopsStarted_ = true;
    refreshPass();
    usagePass();
    statsPass();
}

// Each pass schedules the next after it has run, so a slow pass delays the next instead of piling up.
void HubController::refreshPass() {
    refresh();
    refreshPairingQR();
    services_.scheduler->after(kRefreshInterval, this, [this] { refreshPass(); });
}

void HubController::statsPass() {
    WidgetManifests widgets = store_->list().widgets;
    // Sampled on every pass, so the histories are full when a statistics widget appears.
    kit::JSONValue cpu = services_.stats->cpu();
    kit::JSONValue memory = services_.stats->memory();
    if (auto* target = firstNamed(widgets, "CPU")) {
        store_->pushData(target->id, std::move(cpu), services_.scheduler->now());
    }
    if (auto* target = firstNamed(widgets, "Memory")) {
        store_->pushData(target->id, std::move(memory), services_.scheduler->now());
    }
    // After this pass's samples, which it reports.
    if (auto* target = firstNamed(widgets, "System")) {
        store_->pushData(target->id, services_.stats->combo(), services_.scheduler->now());
    }
    services_.scheduler->after(kStatsInterval, this, [this] { statsPass(); });
}

void HubController::usagePass() {
    kit::JSONValue usage = services_.usage->collect(services_.scheduler->now());
    WidgetManifests widgets = store_->list().widgets;
    auto target = std::find_if(widgets.begin(), widgets.end(), [](const kit::WidgetManifest& widget) {
        return std::find(kUsageWidgetNames.begin(), kUsageWidgetNames.end(), widget.name) !=
               kUsageWidgetNames.end();
    });
    if (target != widgets.end()) {
        store_->pushData(target->id, std::move(usage), services_.scheduler->now());
        server::Log::info("usage", "usage push id=" + target->id);
    } else {
        server::Log::error("usage", "usage widget (Claude Code) not found \u2014 nothing to feed");
    }
    services_.scheduler->after(kUsageInterval, this, [this] { usagePass(); });
}

void HubController::refreshPairingQR() {
    if (!pairing_) return;
    std::vector<std::string> addresses = services_.host->lanIPv4Addresses();
    QStringList list;
    for (const std::string& address : addresses) list << QString::fromStdString(address);
    setAddresses(list);
    const std::string host = addresses.empty() ? std::string() : addresses.front();
    setPairingHostAvailable(!host.empty());
    setPairingHostTethered(!host.empty() && services_.host->isPointToPoint(host));
    // No address, or an identity that could not be made (a phone could pin nothing): no code. With an
    // address the panel then waits instead of asking for a network it has.
    if (host.empty() || !credential_ || credential_->fingerprint.empty()) {
        if (!qrCode_.isNull()) setQrCode({});
        // The next code is built even with the same host, token and fingerprint.
        lastQRPayloadKey_.reset();
        return;
    }
    std::string token = pairing_->currentPairingToken(services_.scheduler->now());
    std::string key = host + "|" + std::to_string(lanPort()) + "|" + token + "|" + credential_->fingerprint;
    if (lastQRPayloadKey_ == key) return;
    lastQRPayloadKey_ = key;
    kit::PairingPayload payload{
        .host = host,
        .port = lanPort(),
        .pairingToken = token,
        .certFingerprint = credential_->fingerprint,
        .macName = macName_.toStdString(),
        .macAddress = services_.host->macAddress(host),
        .macKind = services_.host->macKind(),
    };
    auto bytes = payload.qrEncoded();
    if (!bytes) return;
    setQrCode(QrCode::encode(*bytes).value_or(QrCode{}));
}

}  // namespace quorl::app
