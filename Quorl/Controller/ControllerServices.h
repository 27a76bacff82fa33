// What a HubController is built with: its ports and folders, and the services it calls. A service left
// empty gets its default (the real one where it needs nothing from the desktop, else a null one), so
// tests replace only what they drive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Quorl/Controller/Advertiser.h"
#include "Quorl/Controller/AppSettings.h"
#include "Quorl/Controller/AppearanceService.h"
#include "Quorl/Controller/AssistantSetup.h"
#include "Quorl/Controller/FeedSources.h"
#include "Quorl/Controller/HostFacts.h"
#include "Quorl/Controller/HotKeys.h"
#include "Quorl/Controller/NotificationService.h"
#include "Quorl/Controller/Scheduler.h"
#include "Quorl/Controller/SecretStore.h"
#include "Quorl/Controller/WidgetResources.h"
#include "Quorl/Controller/WindowHost.h"
#include "QuorlKit/Json/Result.h"
#include "QuorlServer/QuorlTLSCredential.h"
#include "QuorlServer/SelfSignedCertificate.h"

namespace quorl::app {

struct HubConfig {
    std::uint16_t port = 8443;       // LAN device API; 0 picks a free port (tests)
    std::uint16_t adminPort = 8444;  // loopback admin API; 0 picks a free port (tests)
    std::string deviceAddress = "0.0.0.0";
    std::filesystem::path dataDirectory;  // empty: appSupportDirectory()
    std::string homeDirectory;            // for the catalog's command lines; empty: the user's home
};

// Makes the TLS identity: common name, IPv4 addresses, DNS names, validity in days.
using CertificateMaker = std::function<kit::Result<server::QuorlTLSCredential, server::CertificateError>(
    const std::string& commonName, const std::vector<std::string>& addresses,
    const std::vector<std::string>& dnsNames, int validityDays)>;

struct ControllerServices {
    std::unique_ptr<Scheduler> scheduler;                // default: TimerScheduler
    std::unique_ptr<AppSettings> settings;               // default: the user's settings
    std::unique_ptr<SecretStore> secrets;                // default: KeychainSecretStore
    std::unique_ptr<HostFacts> host;                     // default: SystemHostFacts
    std::unique_ptr<WidgetResources> resources;          // default: QtWidgetResources
    std::unique_ptr<Advertiser> advertiser;              // default: NullAdvertiser
    std::unique_ptr<HotKeys> hotKeys;                    // default: NullHotKeys
    std::unique_ptr<AppearanceService> appearance;       // default: NullAppearanceService
    std::unique_ptr<NotificationService> notifications;  // default: NullNotificationService
    std::unique_ptr<WindowHost> window;                  // default: NullWindowHost
    std::unique_ptr<SystemStatsSource> stats;            // default: NullSystemStatsSource
    std::unique_ptr<UsageSource> usage;                  // default: NullUsageSource
    std::unique_ptr<AssistantSetup> assistants;          // default: NullAssistantSetup
    CertificateMaker makeCertificate;                    // default: SelfSignedCertificate::generate
};

}  // namespace quorl::app
