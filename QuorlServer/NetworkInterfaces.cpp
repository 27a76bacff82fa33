/*
 * Turns the system's interface list into plain entries and picks from them the IPv4 addresses that
 * phones on the LAN can use. currentInterfaces walks getifaddrs once, and entryOf converts each
 * item: numeric address and netmask text for IPv4 and IPv6, the hardware address for AF_PACKET,
 * and whether /sys/class/net holds a device of that name. isLanInterface filters by flags and
 * name, addressRank orders what passes, and macAddress pairs an IPv4 entry with the AF_PACKET
 * entry of the same device. The overloads without entries build a fresh list on each call and hand
 * it to the pure overloads.
 */
#include "QuorlServer/NetworkInterfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <system_error>
#include <utility>

#include "QuorlServer/DottedNumbers.h"

namespace quorl::server::NetworkInterfaces {

namespace {

constexpr std::string_view kHotspotPrefix = "192.0.0.";
constexpr std::string_view kLinkLocalPrefix = "169.254.";
constexpr std::string_view kHostMask = "255.255.255.255";
// A link-layer address of any other length, including an empty one, yields no MAC text.
constexpr std::size_t kMacBytes = 6;
// These are prefixes, so "enp3s0", "eth0:1" and "wlan0" all match.
constexpr std::array<std::string_view, 3> kLanPrefixes = {"en", "eth", "wl"};
// Containers, bridges, virtual pairs, VMs and VPNs: a phone on the LAN cannot reach these addresses.
constexpr std::array<std::string_view, 7> kNeverLan = {"docker", "br-", "veth", "virbr", "tun", "tap", "wg"};

// The list is freed on every return path, including one where push_back throws.
struct FreeInterfaceList {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
using InterfaceList = std::unique_ptr<ifaddrs, FreeInterfaceList>;

bool startsWithAny(std::string_view name, std::span<const std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

// Linux lists an address alias under "eth0:1"; a device name cannot contain ':', so the device is the
// part before it.
std::string_view deviceName(std::string_view name) {
    // Without a ':', find gives npos and substr keeps the whole name; "eth0:1" gives "eth0".
    return name.substr(0, name.find(':'));
}

std::optional<std::string> numericHost(const sockaddr* address, int family) {
    // A plain sockaddr does not carry its length, so the family decides it; AF_PACKET and
    // AF_UNSPEC get 0 and yield nothing.
    socklen_t length = family == AF_INET    ? sizeof(sockaddr_in)
                       : family == AF_INET6 ? sizeof(sockaddr_in6)
                                            : 0;
    if (address == nullptr || length == 0) return std::nullopt;
    char host[NI_MAXHOST] = {};
    // NI_NUMERICHOST keeps this from doing any name lookup; any failure gives no text.
    if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return std::nullopt;
    return std::string(host);
}

bool hasDevice(const std::filesystem::path& sysClassNet, std::string_view name) {
    std::string_view device = deviceName(name);
    // The name is joined onto a path, so an empty name, "." or "..", or one containing '/' would
    // point at something other than a device folder.
    if (device.empty() || device == "." || device == ".." || device.find('/') != std::string_view::npos) {
        return false;
    }
    std::error_code ignored;
    // The error_code overload makes an unreadable path count as "no device" instead of throwing.
    return std::filesystem::exists(sysClassNet / std::filesystem::path(device) / "device", ignored);
}

InterfaceEntry entryOf(const ifaddrs& item, const std::filesystem::path& sysClassNet) {
    InterfaceEntry entry;
    entry.name = item.ifa_name ? item.ifa_name : "";
    entry.flags = item.ifa_flags;
    // An item without an address gets AF_UNSPEC, which then yields neither an address nor a
    // netmask.
    entry.family = item.ifa_addr ? item.ifa_addr->sa_family : AF_UNSPEC;
    entry.isPhysical = hasDevice(sysClassNet, entry.name);
    if (entry.family == AF_PACKET) {
        const auto* link = reinterpret_cast<const sockaddr_ll*>(item.ifa_addr);
        // The reported length is capped at the size of sll_addr, so a larger sll_halen cannot read
        // past the array.
        std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        entry.linkAddress.assign(link->sll_addr, link->sll_addr + length);
    } else {
        entry.address = numericHost(item.ifa_addr, entry.family);
        if (item.ifa_netmask) entry.netmask = numericHost(item.ifa_netmask, entry.family);
    }
    return entry;
}

std::string macText(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        char digits[3];
        // Two lowercase hex digits plus the terminator fill the buffer; bytes {0x0a, 0x1b} become
        // "0a:1b".
        std::snprintf(digits, sizeof digits, "%02x", byte);
        if (!text.empty()) text += ':';
        text += digits;
    }
    return text;
}

}  // namespace

std::vector<InterfaceEntry> currentInterfaces(const std::filesystem::path& sysClassNet) {
    ifaddrs* raw = nullptr;
    // A failed read looks the same as a system with no interfaces.
    if (getifaddrs(&raw) != 0) return {};
    InterfaceList list(raw);
    std::vector<InterfaceEntry> entries;
    for (const ifaddrs* item = list.get(); item != nullptr; item = item->ifa_next) {
        entries.push_back(entryOf(*item, sysClassNet));
    }
    return entries;
}

bool isLanInterface(const InterfaceEntry& entry) {
    constexpr unsigned kStateMask = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;
    // Masking the three flags and comparing with UP|RUNNING requires both of them and rejects
    // loopback; UP|RUNNING|LOOPBACK gives a different value, so false.
    if ((entry.flags & kStateMask) != (IFF_UP | IFF_RUNNING)) return false;
    // This is checked first, so a "docker0" or "br-..." interface is refused even when
    // /sys/class/net lists a device for it.
    if (startsWithAny(entry.name, kNeverLan)) return false;
    return entry.isPhysical || startsWithAny(entry.name, kLanPrefixes);
}

std::vector<std::string> lanIPv4Addresses() {
    return lanIPv4Addresses(currentInterfaces());
}

std::vector<std::string> lanIPv4Addresses(const std::vector<InterfaceEntry>& entries) {
    std::vector<std::pair<int, std::string>> ranked;
    for (const InterfaceEntry& entry : entries) {
        if (entry.family != AF_INET || !entry.address || !isLanInterface(entry)) continue;
        if (entry.address->starts_with(kLinkLocalPrefix)) continue;
        ranked.emplace_back(addressRank(*entry.address), *entry.address);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> addresses;
    addresses.reserve(ranked.size());
    for (auto& [rank, address] : ranked) addresses.push_back(std::move(address));
    return addresses;
}

bool isPointToPoint(std::string_view address) {
    // A hotspot address answers without reading the interface list.
    return address.starts_with(kHotspotPrefix) || isPointToPoint(address, currentInterfaces());
}

bool isPointToPoint(std::string_view address, const std::vector<InterfaceEntry>& entries) {
    // Repeated here so that a caller passing its own entries gets the same answer for a hotspot
    // address.
    if (address.starts_with(kHotspotPrefix)) return true;
    for (const InterfaceEntry& entry : entries) {
        // Only the first IPv4 entry that has a netmask and holds this address decides; a
        // disengaged address never compares equal.
        if (entry.family == AF_INET && entry.netmask && entry.address == address)
            return entry.netmask == kHostMask;
    }
    return false;
}

std::optional<std::string> macAddress(std::string_view address) {
    return macAddress(address, currentInterfaces());
}

std::optional<std::string> macAddress(std::string_view address, const std::vector<InterfaceEntry>& entries) {
    auto holder = std::find_if(entries.begin(), entries.end(), [address](const InterfaceEntry& entry) {
        return entry.family == AF_INET && entry.address == address;
    });
    if (holder == entries.end()) return std::nullopt;
    // Stripping the label lets an address on "eth0:1" find the AF_PACKET entry of "eth0".
    std::string_view device = deviceName(holder->name);
    auto link = std::find_if(entries.begin(), entries.end(), [device](const InterfaceEntry& entry) {
        return entry.family == AF_PACKET && deviceName(entry.name) == device;
    });
    if (link == entries.end() || link->linkAddress.size() != kMacBytes) return std::nullopt;
    return macText(link->linkAddress);
}

int addressRank(std::string_view address) {
    std::vector<std::int64_t> numbers = dottedNumbers(address);
    // Only four numbers are ranked; three or five give 9 and sort last.
    if (numbers.size() != 4) return 9;
    std::int64_t a = numbers[0], b = numbers[1], c = numbers[2];
    if (a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168)) return 0;
    if (a == 100 && b >= 64 && b <= 127) return 5;
    // A phone's hotspot address ranks after every other parsed address, so a LAN address is
    // offered first.
    if (a == 192 && b == 0 && c == 0) return 6;
    return 3;
}

}  // namespace quorl::server::NetworkInterfaces
