// The hub's LAN IPv4 addresses, best first, and facts about the interfaces that hold them. The
// functions without an entry list read the system's interfaces afresh (getifaddrs, /sys/class/net) and
// release them before returning; nothing is cached and nothing reports an error. The overloads that
// take entries are pure, so the selection rules can be checked without real interfaces.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::server::NetworkInterfaces {

// One entry of the system's interface list, as plain data.
struct InterfaceEntry {
    std::string name;        // as the system gives it; an address alias carries a label ("eth0:1")
    unsigned flags = 0;      // IFF_UP, IFF_RUNNING, IFF_LOOPBACK ...
    int family = AF_UNSPEC;  // of the entry's address: AF_INET, AF_INET6, AF_PACKET, or AF_UNSPEC for none
    std::optional<std::string>
        address;  // numeric host text; absent when it cannot be made (or for AF_PACKET)
    std::optional<std::string> netmask;     // numeric text of the netmask, when the entry has one
    std::vector<std::uint8_t> linkAddress;  // AF_PACKET: the hardware address
    bool isPhysical = false;                // backed by a device: /sys/class/net/NAME/device exists

    friend bool operator==(const InterfaceEntry&, const InterfaceEntry&) = default;
};

// The system's interface list in its own order; empty when it cannot be read.
std::vector<InterfaceEntry> currentInterfaces(const std::filesystem::path& sysClassNet = "/sys/class/net");

// Whether addresses on this interface may be offered to phones: up, running, not loopback, a physical
// interface or one named en*, eth* or wl*, and never a container, bridge, virtual or VPN interface.
bool isLanInterface(const InterfaceEntry& entry);

// The IPv4 addresses of LAN interfaces, link-local ones (169.254.x.x) left out, stably sorted by
// addressRank: equal ranks keep the system's order, and an address held twice is listed twice.
std::vector<std::string> lanIPv4Addresses();
std::vector<std::string> lanIPv4Addresses(const std::vector<InterfaceEntry>& entries);

// True for 192.0.0.x (a phone's hotspot) without looking further, else whether the first IPv4 entry
// holding exactly this address has the netmask 255.255.255.255.
bool isPointToPoint(std::string_view address);
bool isPointToPoint(std::string_view address, const std::vector<InterfaceEntry>& entries);

// The hardware address of the interface holding this IPv4 address, as "0a:1b:2c:3d:4e:5f"; nothing
// when no interface holds it or its link-layer address is not 6 bytes long.
std::optional<std::string> macAddress(std::string_view address);
std::optional<std::string> macAddress(std::string_view address, const std::vector<InterfaceEntry>& entries);

// 0 for the private ranges (10/8, 172.16/12, 192.168/16), 3 for other addresses, 5 for carrier-grade
// NAT (100.64/10), 6 for 192.0.0.x, 9 for text that is not four dotted numbers.
int addressRank(std::string_view address);

}  // namespace quorl::server::NetworkInterfaces
