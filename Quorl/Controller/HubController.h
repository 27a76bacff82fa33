// The application's one state holder: it owns the widget store, brings the hub up (TLS identity, write
// token, pairing service, server), runs it on a thread of its own, polls it every 2 s for the windows,
// feeds live data to widgets by name, keeps the pairing QR code, the built-in catalog and the phone-side
// reactions to hot keys, appearance and notification settings.
//
// Threading: a QObject of the main thread; every member runs there. The hub's callbacks (pulse,
// capability request) and the end of a hub run come from other threads through a weak relay. Each
// published field is a property whose change signal fires only on a real change, never during
// destruction. Destroying the controller stops the hub and waits for it a bounded time.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorl/Controller/AppearanceStyle.h"
#include "Quorl/Controller/AssistantSetup.h"
#include "Quorl/Controller/BuiltInWidget.h"
#include "Quorl/Controller/ControllerServices.h"
#include "Quorl/Controller/NotificationService.h"
#include "Quorl/Controller/QrCode.h"
#include "QuorlKit/Json/JSONValue.h"
#include "QuorlKit/Models/Pairing.h"
#include "QuorlKit/Models/WidgetManifest.h"
#include "QuorlServer/HubStore.h"
#include "QuorlServer/PairingService.h"
#include "QuorlServer/QuorlHubServer.h"
#include "QuorlServer/QuorlTLSCredential.h"

namespace quorl::app {

class HubRunner;
class MainThreadRelay;
class ServerTask;

using PairingRecords = std::vector<kit::PairingRecord>;
using WidgetManifests = std::vector<kit::WidgetManifest>;

class HubController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool online READ online WRITE setOnline NOTIFY onlineChanged)
    Q_PROPERTY(quorl::app::AppearanceStyle appearanceStyle READ appearanceStyle WRITE setAppearanceStyle
                   NOTIFY appearanceStyleChanged)
    Q_PROPERTY(int birdBeat READ birdBeat NOTIFY birdBeatChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QStringList addresses READ addresses NOTIFY addressesChanged)
    Q_PROPERTY(QString macName READ macName NOTIFY macNameChanged)
    Q_PROPERTY(quorl::app::QrCode qrCode READ qrCode NOTIFY qrCodeChanged)
    Q_PROPERTY(bool pairingHostAvailable READ pairingHostAvailable NOTIFY pairingHostAvailableChanged)
    Q_PROPERTY(bool pairingHostTethered READ pairingHostTethered NOTIFY pairingHostTetheredChanged)
    Q_PROPERTY(quorl::app::PairingRecords pairedDevices READ pairedDevices NOTIFY pairedDevicesChanged)
    Q_PROPERTY(int connectedCount READ connectedCount NOTIFY connectedCountChanged)
    Q_PROPERTY(quorl::app::WidgetManifests widgets READ widgets NOTIFY widgetsChanged)
    Q_PROPERTY(QString openWidgetId READ openWidgetId NOTIFY openWidgetIdChanged)
    Q_PROPERTY(quorl::app::MCPStatus mcpStatus READ mcpStatus NOTIFY mcpStatusChanged)
    Q_PROPERTY(quorl::app::MCPStatus codexMCPStatus READ codexMCPStatus NOTIFY codexMCPStatusChanged)
    Q_PROPERTY(int boundPort READ boundPort NOTIFY listening)
    Q_PROPERTY(int boundAdminPort READ boundAdminPort NOTIFY listening)

  public:
    static constexpr std::size_t kMaxWidgetsBeforeInstall = 8;  // a ninth may be added, a tenth never
    static constexpr int kOptimisticOpenGrace = 3;
    static constexpr int kCertificateValidityDays = 3650;
    static constexpr std::chrono::milliseconds kOfflinePause{250};
    static constexpr std::chrono::seconds kRefreshInterval{2};
    static constexpr std::chrono::seconds kStatsInterval{1};
    static constexpr std::chrono::seconds kUsageInterval{60};
    static constexpr std::chrono::seconds kSettingsWindowInterval{60};
    static constexpr std::string_view kNotificationsCapability = "notifications";
    // Pulses and capability requests from the phones reach the main thread at most this often.
    static constexpr std::chrono::milliseconds kPhoneHandOverSpacing{16};

    // Opens the store on the data folder and reads the stored appearance; no secrets, network or
    // server work until start().
    explicit HubController(HubConfig config = {}, ControllerServices services = {},
                           QObject* parent = nullptr);
    ~HubController() override;

    // Brings the controller up; called each time the main window is shown. The hub itself is made and
    // started only while no server task exists and the hub is switched on.
    void start();
    // Takes the hub off the network (the feeds go on); ends with `running` false.
    void stop();
    // Stops the hub and waits at most `limit` for its thread; for quitting.
    bool shutdown(std::chrono::milliseconds limit);

    // Published state.
    bool online() const { return online_; }
    void setOnline(bool on);
    AppearanceStyle appearanceStyle() const { return appearanceStyle_; }
    // Stores, applies and pushes the style, also when it is the current one.
    void setAppearanceStyle(AppearanceStyle style);
    int birdBeat() const { return birdBeat_; }
    bool running() const { return running_; }
    QStringList addresses() const { return addresses_; }
    QString macName() const { return macName_; }
    const QrCode& qrCode() const { return qrCode_; }
    bool pairingHostAvailable() const { return pairingHostAvailable_; }
    bool pairingHostTethered() const { return pairingHostTethered_; }
    const PairingRecords& pairedDevices() const { return pairedDevices_; }
    int connectedCount() const { return connectedCount_; }
    const WidgetManifests& widgets() const { return widgets_; }
    // Null when no widget is open on the phone.
    QString openWidgetId() const { return openWidgetId_; }
    MCPStatus mcpStatus() const { return mcpStatus_; }
    MCPStatus codexMCPStatus() const { return codexMCPStatus_; }
    // The ports the running hub listens on (0 before the first run has bound them).
    int boundPort() const { return boundPort_; }
    int boundAdminPort() const { return boundAdminPort_; }

    // The hub's services as the last start made them (none before); for diagnostics and tests.
    std::shared_ptr<server::QuorlHubServer> hubServer() const { return server_; }
    std::shared_ptr<server::PairingService> pairingService() const { return pairing_; }
    const std::optional<server::QuorlTLSCredential>& credential() const { return credential_; }

    // The store, for the widget rows' icons; lives as long as the controller.
    server::HubStore& store() { return *store_; }
    std::optional<std::string> iconPNG(const std::string& widgetId) const {
        return store_->iconPNG(widgetId);
    }

    // Polling and user commands.
    void refresh();
    void openWidget(const std::string& id);
    void forgetDevice(const std::string& deviceId);
    void renameDevice(const std::string& deviceId, const QString& name);
    void deleteWidget(const std::string& id);

    // The built-in catalog.
    const std::vector<BuiltInWidget>& builtInCatalog() const { return catalog_; }
    std::optional<kit::WidgetManifest> installedManifest(const BuiltInWidget& entry) const;
    void installBuiltIn(const BuiltInWidget& entry);
    void updateBuiltIn(const BuiltInWidget& entry);

    // The assistants' MCP entries.
    void installMCP(Assistant assistant);
    void removeMCP(Assistant assistant);

    // The pairing QR code: rebuilt when the host, the pairing token or the fingerprint changed.
    void refreshPairingQR();

    // Appearance, hot keys, notifications and the phone's callbacks.
    void applyAppearance();
    void pushAppearance();
    void handleHotKey(int slot);
    void handleModifierHints(bool on);
    void checkNotificationSettings();
    void reportNotificationStatus(NotificationStatus status, bool openSettingsIfDenied);
    // The hub's two callbacks, once they have hopped here from its threads. A capability request made
    // while an earlier one waits for its answer shares that answer. Pulses arrive in batches: each
    // batch moves `birdBeat` on by its count in one change.
    void handleCapabilityRequest(const std::string& name);
    void handlePulse(const kit::JSONValue& pulse);
    void handlePulses(std::uint64_t count);

  Q_SIGNALS:
    void onlineChanged(bool online);
    void appearanceStyleChanged(quorl::app::AppearanceStyle style);
    void birdBeatChanged(int beat);
    void runningChanged(bool running);
    void addressesChanged();
    void macNameChanged();
    void qrCodeChanged();
    void pairingHostAvailableChanged(bool available);
    void pairingHostTetheredChanged(bool tethered);
    void pairedDevicesChanged();
    void connectedCountChanged(int count);
    void widgetsChanged();
    // `animated`: a widget became open where none was, or the open one went away.
    void openWidgetIdChanged(bool animated);
    void mcpStatusChanged();
    void codexMCPStatusChanged();
    void listening(int port, int adminPort);

  private:
    // Start-up and the server task (HubController.cpp).
    void installObservers();
    void prepareServer();
    void startServer();
    void prepareStore();
    void onServerTaskEnded(ServerTask* task);
    // Each adds its secret's name to `keptLocked` when a locked keyring kept the stored one back.
    server::QuorlTLSCredential loadOrCreateCredential(std::vector<std::string_view>& keptLocked);
    std::string loadOrCreateWriteToken(std::vector<std::string_view>& keptLocked);
    std::shared_ptr<server::QuorlHubServer> makeServer(const std::string& publicHost);
    std::uint16_t lanPort() const;

    // Desktop services (HubControllerDesktop.cpp).
    void requestNotificationAuthorization(bool openSettingsIfDenied);

    // Refresh and commands (HubControllerRefresh.cpp).
    void applyServerOpenWidget(const std::optional<std::string>& reported);
    void setOpenWidget(const std::optional<std::string>& id);
    void refreshMCPStatuses();

    // The periodic feeds (HubControllerFeeds.cpp).
    void startLoops();
    void refreshPass();
    void statsPass();
    void usagePass();

    // Setters: compare, assign, emit; false when nothing changed or the controller is closing.
    bool setRunning(bool running);
    bool setAddresses(const QStringList& addresses);
    bool setMacName(const QString& name);
    bool setPairingHostAvailable(bool available);
    bool setPairingHostTethered(bool tethered);
    bool setPairedDevices(PairingRecords devices);
    bool setConnectedCount(int count);
    bool setWidgets(WidgetManifests widgets);
    bool setMCPStatus(Assistant assistant, MCPStatus status);
    void setQrCode(QrCode code);
    void setBoundPorts(int port, int adminPort);

    const HubConfig config_;
    ControllerServices services_;
    std::shared_ptr<server::HubStore> store_;
    std::shared_ptr<MainThreadRelay> relay_;
    HubRunner* runner_;
    std::vector<BuiltInWidget> catalog_;

    std::shared_ptr<server::PairingService> pairing_;
    std::optional<server::QuorlTLSCredential> credential_;
    std::shared_ptr<server::QuorlHubServer> server_;
    ServerTask* serverTask_ = nullptr;

    bool online_ = true;
    AppearanceStyle appearanceStyle_ = AppearanceStyle::automatic;
    int birdBeat_ = 0;
    bool running_ = false;
    QStringList addresses_;
    QString macName_ = QStringLiteral("Computer");
    QrCode qrCode_;
    bool pairingHostAvailable_ = false;
    bool pairingHostTethered_ = false;
    PairingRecords pairedDevices_;
    int connectedCount_ = 0;
    WidgetManifests widgets_;
    QString openWidgetId_;
    MCPStatus mcpStatus_ = MCPStatus::notInstalled;
    MCPStatus codexMCPStatus_ = MCPStatus::notInstalled;
    int boundPort_ = 0;
    int boundAdminPort_ = 0;

    bool hotkeyHintsOn_ = false;
    std::optional<std::string> optimisticOpenId_;
    int optimisticOpenGrace_ = 0;
    std::optional<std::string> lastQRPayloadKey_;
    bool observersInstalled_ = false;
    bool loopsStarted_ = false;
    // Which offline switch the pending stop belongs to; a switch back on or a later one voids it.
    std::uint64_t offlineRequest_ = 0;
    bool stopPending_ = false;
    std::optional<std::chrono::milliseconds> lastSettingsWindow_;
    bool phoneRequestPending_ = false;  // a phone's capability request waits for its answer
    bool closing_ = false;
};

}  // namespace quorl::app

Q_DECLARE_METATYPE(quorl::app::PairingRecords)
Q_DECLARE_METATYPE(quorl::app::WidgetManifests)
