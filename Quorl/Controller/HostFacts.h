// What the controller reads about this computer: its LAN addresses and their interfaces, the name shown
// to phones, and its kind. Reads the system afresh on every call except macKind(), which is read once.
// Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::app {

class HostFacts {
  public:
    virtual ~HostFacts() = default;
    // Best first (see NetworkInterfaces).
    virtual std::vector<std::string> lanIPv4Addresses() = 0;
    virtual bool isPointToPoint(const std::string& address) = 0;
    virtual std::optional<std::string> macAddress(const std::string& address) = 0;
    // The name phones see; never empty.
    virtual std::string hostName() = 0;
    // "laptop", "imac", "macmini", "macstudio", "macpro" or "desktop".
    virtual std::string macKind() = 0;
};

// The pretty host name of a machine-info file's text (PRETTY_HOSTNAME, quotes removed); nothing when
// it holds none or an empty one.
std::optional<std::string> prettyHostName(std::string_view machineInfo);
// The name phones see: the pretty name, else the system host name, else "Computer".
std::string shownHostName(const std::optional<std::string>& prettyName, std::string_view systemName);
// "laptop" with an internal battery, else the family named in the hardware model, else "desktop".
std::string macKindFor(bool hasInternalBattery, std::string_view hardwareModel);

// The real system: getifaddrs, /etc/machine-info, gethostname, /sys power supplies and DMI model.
class SystemHostFacts final : public HostFacts {
  public:
    struct Paths {
        std::filesystem::path machineInfo = "/etc/machine-info";
        std::filesystem::path powerSupplies = "/sys/class/power_supply";
        std::filesystem::path productName = "/sys/class/dmi/id/product_name";
    };

    SystemHostFacts() = default;
    explicit SystemHostFacts(Paths paths) : paths_(std::move(paths)) {}

    std::vector<std::string> lanIPv4Addresses() override;
    bool isPointToPoint(const std::string& address) override;
    std::optional<std::string> macAddress(const std::string& address) override;
    std::string hostName() override;
    std::string macKind() override;

  private:
    bool hasInternalBattery() const;

    Paths paths_;
    std::optional<std::string> macKind_;
};

}  // namespace quorl::app
