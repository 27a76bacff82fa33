/*
 * Brings the hub up and down and publishes its state. The constructor fills any missing services
 * with defaults and opens the store. start() wires the observers and, while the hub is on and no
 * task exists, runs prepareServer() to gather addresses, host name, TLS identity and write token
 * and build the server, then startServer() to hand the server to a ServerTask on the runner. The
 * hub's threads reach this object only through relay_, and pulses and capability requests are
 * coalesced on the way. Going offline broadcasts first and stops after kOfflinePause unless a
 * later switch voids it. Setters stay silent once the destructor sets closing_.
 */
#include "Quorl/Controller/HubController.h"

#include <QDir>

#include <algorithm>

#include "Quorl/Controller/CoalescedPost.h"
#include "Quorl/Controller/DataFolder.h"
#include "Quorl/Controller/FallbackSecretStore.h"
#include "Quorl/Controller/HubRunner.h"
#include "Quorl/Controller/MainThreadRelay.h"
#include "Quorl/Controller/ServerTask.h"
#include "QuorlKit/Config/QuorlKeychain.h"
#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlServer/CredentialCheck.h"
#include "QuorlServer/Log.h"

namespace quorl::app {

namespace {

constexpr std::string_view kLog = "controller";
constexpr std::string_view kTapDemoSlug = "tap-demo";

// Fills only empty slots, so services passed in (as tests do) are kept. Secrets read from the
// keychain and fall back to a file store inside the data folder. The constructor runs this before
// anything reads services_.
void fillDefaults(ControllerServices& services, const std::filesystem::path& dataFolder) {
    if (!services.scheduler) services.scheduler = std::make_unique<TimerScheduler>();
    if (!services.settings) services.settings = std::make_unique<AppSettings>();
    if (!services.secrets) {
        services.secrets = std::make_unique<FallbackSecretStore>(
            std::make_unique<KeychainSecretStore>(), std::make_unique<FileSecretStore>(dataFolder));
    }
    if (!services.host) services.host = std::make_unique<SystemHostFacts>();
    if (!services.resources) services.resources = std::make_unique<QtWidgetResources>();
    if (!services.advertiser) services.advertiser = std::make_unique<NullAdvertiser>();
    if (!services.hotKeys) services.hotKeys = std::make_unique<NullHotKeys>();
    if (!services.appearance) services.appearance = std::make_unique<NullAppearanceService>();
    if (!services.notifications) services.notifications = std::make_unique<NullNotificationService>();
    if (!services.window) services.window = std::make_unique<NullWindowHost>();
    if (!services.stats) services.stats = std::make_unique<NullSystemStatsSource>();
    if (!services.usage) services.usage = std::make_unique<NullUsageSource>();
    if (!services.assistants) services.assistants = std::make_unique<NullAssistantSetup>();
    if (!services.makeCertificate) {
        services.makeCertificate = [](const std::string& commonName,
                                      const std::vector<std::string>& addresses,
                                      const std::vector<std::string>& dnsNames, int validityDays) {
            // Each certificate is stamped with the current time, so its validity period starts
            // when it is made.
            return server::SelfSignedCertificate::generate(commonName, addresses, dnsNames, validityDays,
                                                           std::chrono::system_clock::now());
        };
    }
}

// Why a stored write token cannot serve, or nothing: it must be what makeToken(32) gives, 43 characters
// of unpadded base64url. An empty one would lock the admin API and quorl-mcp out for good.
std::optional<std::string> writeTokenProblem(std::string_view token) {
    // Example: makeToken(32) encodes 32 bytes, which is 256 bits; at 6 bits per character that
    // needs 43 characters (42 would carry only 252 bits). Any other length or character is
    // rejected, and the caller then makes a replacement.
    if (token.empty()) return "it is empty";
    const bool base64url = std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
    if (token.size() != 43 || !base64url) return "it is not 43 base64url characters";
    return std::nullopt;
}

// One line naming every secret a locked keyring kept back at this start, and what a person can do.
void sayKeyringLocked(const std::vector<std::string_view>& secrets) {
    // Nothing is logged when no secret was kept back. With two names the text reads "the stored
    // TLS identity and write token cannot be read, so new ones serve ... over them"; with one it
    // uses the singular forms.
    if (secrets.empty()) return;
    const bool both = secrets.size() > 1;
    std::string names = std::string(secrets.front());
    for (std::size_t i = 1; i < secrets.size(); ++i) names += " and " + std::string(secrets[i]);
    server::Log::warning(kLog, "the keyring is locked: the stored " + names + " cannot be read, so " +
                                   (both ? "new ones serve" : "a new one serves") +
                                   " this run only and nothing is stored over " + (both ? "them" : "it") +
                                   "; unlock the keyring and restart Quorl");
}

// An empty configured directory means the default application-support folder; a given one is made
// private first. The constructor calls this twice, once for the secret store's defaults and once
// for the store.
std::filesystem::path dataFolder(const HubConfig& config) {
    return config.dataDirectory.empty() ? appSupportDirectory()
                                        : ensurePrivateDirectory(config.dataDirectory);
}

// The catalog is built from this folder, so a configured home directory stands in for the user's
// real one.
std::string homeFolder(const HubConfig& config) {
    return config.homeDirectory.empty() ? QDir::homePath().toStdString() : config.homeDirectory;
}

}  // namespace

// config_ and services_ are initialised before catalog_, which reads config_. Defaults must be
// filled before store_ is made and before settings is read, so both happen in the body.
HubController::HubController(HubConfig config, ControllerServices services, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      services_(std::move(services)),
      relay_(std::make_shared<MainThreadRelay>(this)),
      runner_(new HubRunner(this)),
      catalog_(makeBuiltInCatalog(homeFolder(config_))) {
    fillDefaults(services_, dataFolder(config_));
    store_ = std::make_shared<server::HubStore>(dataFolder(config_));
    appearanceStyle_ = services_.settings->appearance();
}

HubController::~HubController() {
    // closing_ is set first, so anything the relay or the shutdown delivers afterwards is dropped
    // by the setters and by setBoundPorts.
    closing_ = true;
    relay_->detach();
    shutdown(HubRunner::kShutdownWait);
}

bool HubController::shutdown(std::chrono::milliseconds limit) {
    stop();
    // Returns the runner's answer; stop() has already cancelled the task, so this only waits for
    // the thread, for at most `limit`.
    return runner_->stopAndWait(limit);
}

// Runs each time the window is shown. installObservers guards itself, and registering hot keys
// again relies on the HotKeys rule that no combination is bound twice.
void HubController::start() {
    applyAppearance();
    requestNotificationAuthorization(false);
    services_.hotKeys->registerKeys();
    services_.hotKeys->installHintMonitors();
    installObservers();
    // A hub the user switched off stays off when the window is shown again.
    if (serverTask_ || !online_) return;
    // A server kept from an earlier run is not rebuilt here because serverTask_ or the online
    // check decides first; setOnline covers a missing server.
    prepareServer();
    startServer();
}

void HubController::installObservers() {
    if (observersInstalled_) return;
    observersInstalled_ = true;
    connect(services_.hotKeys.get(), &HotKeys::slotPressed, this, &HubController::handleHotKey);
    connect(services_.hotKeys.get(), &HotKeys::modifierHintsChanged, this,
            &HubController::handleModifierHints);
    connect(services_.appearance.get(), &AppearanceService::desktopAppearanceChanged, this,
            &HubController::pushAppearance);
    connect(services_.window.get(), &WindowHost::activated, this, &HubController::checkNotificationSettings);
}

void HubController::prepareServer() {
    // addresses_ and macName_ must be set before loadOrCreateCredential, which names them in the
    // certificate, and before the pairing service, which takes the name.
    std::vector<std::string> addresses = services_.host->lanIPv4Addresses();
    QStringList list;
    for (const std::string& address : addresses) list << QString::fromStdString(address);
    setAddresses(list);
    setMacName(QString::fromStdString(services_.host->hostName()));
    std::vector<std::string_view> keptLocked;
    credential_ = loadOrCreateCredential(keptLocked);
    std::string writeToken = loadOrCreateWriteToken(keptLocked);
    sayKeyringLocked(keptLocked);
    pairing_ = std::make_shared<server::PairingService>(macName_.toStdString(), std::move(writeToken),
                                                        dataFolder(config_));
    // Without any LAN address the server advertises loopback as its public host.
    server_ = makeServer(addresses.empty() ? "127.0.0.1" : addresses.front());
}

std::shared_ptr<server::QuorlHubServer> HubController::makeServer(const std::string& publicHost) {
    server::HubServerOptions options;
    options.deviceAddress = config_.deviceAddress;
    // The hub calls these on its own threads; they carry only the relay across and act here.
    options.onListening = [relay = relay_, this](std::uint16_t port, std::optional<std::uint16_t> adminPort) {
        // adminPort becomes 0 when the hub reports no admin listener, the same value
        // boundAdminPort has before a run.
        relay->post([this, port, adminPort] { setBoundPorts(port, adminPort.value_or(0)); });
    };
    // A phone may send these as fast as its connection allows: each kind reaches this thread as at most
    // one hand-over a frame, and names the controller ignores never wake it.
    auto capabilityRequests = std::make_shared<CoalescedPost>(
        relay_, *services_.scheduler, this, kPhoneHandOverSpacing,
        [this](std::uint64_t) { handleCapabilityRequest(std::string(kNotificationsCapability)); });
    auto onCapabilityRequest = [capabilityRequests](const std::string& name) {
        if (name == kNotificationsCapability) capabilityRequests->request();
    };
    auto pulses = std::make_shared<CoalescedPost>(relay_, *services_.scheduler, this, kPhoneHandOverSpacing,
                                                  [this](std::uint64_t count) { handlePulses(count); });
    auto onPulse = [pulses](const kit::JSONValue&) { pulses->request(); };
    // No action callback: stored actions are never run.
    return std::make_shared<server::QuorlHubServer>(
        config_.port, store_, pairing_, credential_, config_.adminPort, publicHost, nullptr,
        std::move(onCapabilityRequest), std::move(onPulse), std::move(options));
}

void HubController::startServer() {
    // Nothing is done without a built server or while a task already runs, so repeated calls never
    // start two tasks.
    if (!server_ || serverTask_) return;
    auto* task = new ServerTask(server_, *runner_, *services_.scheduler, this);
    serverTask_ = task;
    // Wired before serve(), so an end that comes at once is still seen. The task pointer is
    // captured so that onServerTaskEnded can tell a stale task from the current one.
    connect(task, &ServerTask::ended, this, [this, task] { onServerTaskEnded(task); });
    prepareStore();
    setRunning(true);
    services_.advertiser->publish(macName_.toStdString(), config_.port);
    refreshPairingQR();
    startLoops();
    pushAppearance();
    checkNotificationSettings();
    // Store, running flag, advertising, QR code, feeds and appearance are all set up before
    // serving begins.
    task->serve();
}

// An empty store gets the tap demo; widgets published under a built-in's name are tagged with its slug.
void HubController::prepareStore() {
    // The tap demo is published only into an empty store, and only when its HTML resource exists.
    // It takes the catalog's version, or 1 when the catalog has no tap-demo entry.
    if (store_->widgetCount() == 0) {
        auto entry = std::find_if(catalog_.begin(), catalog_.end(),
                                  [](const BuiltInWidget& widget) { return widget.slug == kTapDemoSlug; });
        if (auto html = services_.resources->html("interactive-widget")) {
            store_->publish("Tap demo", std::move(*html), std::nullopt,
                            kit::WidgetIcon{kit::WidgetIcon::Kind::sfSymbol, "hand.rays.fill"},
                            std::string(kTapDemoSlug), entry == catalog_.end() ? 1 : entry->version);
        }
    }
    // Runs on every start, so each built-in's tag is reapplied to widgets already in the store.
    for (const BuiltInWidget& entry : catalog_) store_->adoptBuiltIn(entry.name, entry.slug, entry.version);
}

void HubController::onServerTaskEnded(ServerTask* task) {
    // stop() nulls serverTask_ before a cancelled task ends, so a late end from that task cannot
    // mark a newer run as stopped.
    if (task == serverTask_) setRunning(false);
}

void HubController::stop() {
    // Cleared first, so a stop still scheduled by setOnline(false) finds nothing to do.
    stopPending_ = false;
    services_.advertiser->stop();
    if (serverTask_) {
        serverTask_->cancel();
        // The task is handed to deleteLater rather than deleted here, so it is destroyed later
        // from the event loop.
        serverTask_->deleteLater();
        serverTask_ = nullptr;
    }
    // server_, pairing_ and credential_ are kept, so switching back on reuses them.
    setRunning(false);
    setConnectedCount(0);
}

void HubController::setOnline(bool on) {
    // A repeated switch changes nothing.
    if (closing_ || on == online_) return;
    online_ = on;
    Q_EMIT onlineChanged(on);
    if (on) {
        // Switched back on before the hub went down: finish going down, then come up again, so the
        // switch never shows on over a stopped hub. The new run waits for the old one to let go.
        if (stopPending_) stop();
        if (!server_) prepareServer();
        startServer();
        return;
    }
    if (server_) server_->broadcastOffline();
    stopPending_ = true;
    std::uint64_t request = ++offlineRequest_;
    // Example: off at 0 ms sets request 1; on at 100 ms stops at once; off again at 150 ms sets
    // request 2. At 250 ms the first timer sees 1 ≠ 2 and does nothing, and the second timer stops
    // the hub at 400 ms.
    services_.scheduler->after(kOfflinePause, this, [this, request] {
        if (stopPending_ && request == offlineRequest_) stop();
    });
}

server::QuorlTLSCredential HubController::loadOrCreateCredential(std::vector<std::string_view>& keptLocked) {
    // Only an answer from the secrets store lets us replace what it holds: nothing stored, or an item
    // that cannot serve. A failed read may hide a good identity, so it is never overwritten.
    auto stored = services_.secrets->lookup(kit::KeychainAccount::certificate);
    if (stored.isFound()) {
        auto credential = kit::decode<server::QuorlTLSCredential>(stored.bytes);
        // A stored item that decodes is still checked by CredentialCheck; bytes that do not decode
        // count as a problem too. Either problem leads to a new identity that replaces the stored
        // one.
        auto problem = credential ? server::CredentialCheck::problem(*credential)
                                  : std::optional<std::string>("it is not an identity's JSON");
        if (!problem) return std::move(*credential);
        server::Log::warning(
            kLog, "the stored TLS identity cannot serve (" + *problem + "); a new one replaces it");
    } else if (stored.isLocked()) {
        keptLocked.push_back("TLS identity");
    } else if (!stored.isDefinite()) {
        server::Log::warning(kLog, "cannot read the stored TLS identity (" + stored.message +
                                       "); a new one is used for this run only");
    }
    std::vector<std::string> addresses;
    for (const QString& address : addresses_) addresses.push_back(address.toStdString());
    // Reaching this point means nothing usable was read: nothing stored, a bad item, a locked
    // keyring or a failed read.
    auto made =
        services_.makeCertificate(macName_.toStdString(), addresses, {"localhost"}, kCertificateValidityDays);
    if (!made) {
        // Never stored: a later start tries again, and the hub will not serve the LAN without TLS.
        server::Log::error(kLog, "cannot make a TLS identity: " + made.error().message);
        // Returns a default-constructed credential. It is not stored, so the next start makes a
        // new attempt.
        return {};
    }
    // The new identity is written only after a definite lookup, so a locked or failed read never
    // overwrites the stored one.
    if (stored.isDefinite()) {
        auto json = kit::encode(*made);
        if (!json || !services_.secrets->store(kit::KeychainAccount::certificate, *json)) {
            server::Log::warning(kLog, "cannot store the TLS identity; it is used for this run only");
        }
    }
    return std::move(*made);
}

std::string HubController::loadOrCreateWriteToken(std::vector<std::string_view>& keptLocked) {
    auto stored = services_.secrets->lookup(kit::KeychainAccount::writeToken);
    if (stored.isFound()) {
        auto problem = writeTokenProblem(stored.bytes);
        // A valid stored token is returned unchanged, so paired tools keep working across
        // restarts.
        if (!problem) return stored.bytes;
        server::Log::warning(kLog,
                             "the stored write token cannot serve (" + *problem + "); a new one replaces it");
    }
    // Made for every other case. The branches below decide only whether it is stored: only a
    // definite lookup is written over, and that includes a found token that was rejected.
    std::string token = kit::QuorlCrypto::makeToken(32);
    if (stored.isLocked()) {
        keptLocked.push_back("write token");
    } else if (!stored.isDefinite()) {
        server::Log::warning(kLog, "cannot read the stored write token; a new one is used for this run only");
    } else if (!services_.secrets->store(kit::KeychainAccount::writeToken, token)) {
        server::Log::warning(kLog, "cannot store the write token; it is used for this run only");
    }
    return token;
}

std::uint16_t HubController::lanPort() const {
    // Before the hub has bound a port this falls back to the configured port, which may be 0 when
    // an ephemeral port was asked for.
    return boundPort_ != 0 ? static_cast<std::uint16_t>(boundPort_) : config_.port;
}

void HubController::setBoundPorts(int port, int adminPort) {
    if (closing_) return;
    boundPort_ = port;
    boundAdminPort_ = adminPort;
    Q_EMIT listening(port, adminPort);
    // With an ephemeral port the QR code names the port only now.
    refreshPairingQR();
}

bool HubController::setRunning(bool running) {
    if (closing_ || running == running_) return false;
    running_ = running;
    Q_EMIT runningChanged(running);
    return true;
}

bool HubController::setAddresses(const QStringList& addresses) {
    if (closing_ || addresses == addresses_) return false;
    addresses_ = addresses;
    Q_EMIT addressesChanged();
    return true;
}

bool HubController::setMacName(const QString& name) {
    if (closing_ || name == macName_) return false;
    macName_ = name;
    Q_EMIT macNameChanged();
    return true;
}

bool HubController::setPairingHostAvailable(bool available) {
    if (closing_ || available == pairingHostAvailable_) return false;
    pairingHostAvailable_ = available;
    Q_EMIT pairingHostAvailableChanged(available);
    return true;
}

bool HubController::setPairingHostTethered(bool tethered) {
    if (closing_ || tethered == pairingHostTethered_) return false;
    pairingHostTethered_ = tethered;
    Q_EMIT pairingHostTetheredChanged(tethered);
    return true;
}

bool HubController::setPairedDevices(PairingRecords devices) {
    if (closing_ || devices == pairedDevices_) return false;
    pairedDevices_ = std::move(devices);
    Q_EMIT pairedDevicesChanged();
    return true;
}

bool HubController::setConnectedCount(int count) {
    if (closing_ || count == connectedCount_) return false;
    connectedCount_ = count;
    Q_EMIT connectedCountChanged(count);
    return true;
}

bool HubController::setWidgets(WidgetManifests widgets) {
    if (closing_ || widgets == widgets_) return false;
    widgets_ = std::move(widgets);
    Q_EMIT widgetsChanged();
    return true;
}

bool HubController::setMCPStatus(Assistant assistant, MCPStatus status) {
    // Any assistant other than claudeCode selects the Codex field and signal.
    MCPStatus& field = assistant == Assistant::claudeCode ? mcpStatus_ : codexMCPStatus_;
    if (closing_ || status == field) return false;
    field = status;
    if (assistant == Assistant::claudeCode) {
        Q_EMIT mcpStatusChanged();
    } else {
        Q_EMIT codexMCPStatusChanged();
    }
    return true;
}

// Assigned without comparing: a rebuild is already the sign of a changed payload.
void HubController::setQrCode(QrCode code) {
    if (closing_) return;
    qrCode_ = std::move(code);
    Q_EMIT qrCodeChanged();
}

}  // namespace quorl::app
