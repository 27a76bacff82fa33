/*
 * Tests the functions that pick and rank a machine's LAN IPv4 addresses, detect a point-to-point
 * link and find the MAC address behind an address. Each is given hand-built InterfaceEntry lists.
 * The small builders below all start from ipv4 and change one field, so every case spells out only
 * what matters to it. Parameterized suites are named after each case's name field. The last two
 * tests read the running machine's interfaces, the second one with a temporary directory passed as
 * the sysfs network folder.
 */
#include "QuorlServer/NetworkInterfaces.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/TempDir.h"

using namespace quorl::server::NetworkInterfaces;

namespace {

// Both flags are required; the neverListed cases show that an entry missing either one is dropped.
constexpr unsigned kUpRunning = IFF_UP | IFF_RUNNING;

// The defaults give an up, running, non-physical /24 entry, so a case only states the field under
// test.
InterfaceEntry ipv4(std::string name, std::string address, std::string netmask = "255.255.255.0",
                    unsigned flags = kUpRunning, bool isPhysical = false) {
    InterfaceEntry entry;
    entry.name = std::move(name);
    entry.flags = flags;
    entry.family = AF_INET;
    entry.address = std::move(address);
    entry.netmask = std::move(netmask);
    entry.isPhysical = isPhysical;
    return entry;
}

// An IPv4 entry whose numeric host text could not be made.
InterfaceEntry ipv4WithoutText(std::string name) {
    // The address is reset to an empty optional rather than left as an empty string, so the entry
    // has no text at all.
    InterfaceEntry entry = ipv4(std::move(name), "");
    entry.address.reset();
    return entry;
}

// Used to show that the point-to-point check passes over entries that have no netmask.
InterfaceEntry ipv4WithoutNetmask(std::string name, std::string address) {
    InterfaceEntry entry = ipv4(std::move(name), std::move(address));
    entry.netmask.reset();
    return entry;
}

// Reuses ipv4 and then switches the family. The mask text only fills the field; an IPv6 family
// alone keeps the entry out of every IPv4 list.
InterfaceEntry ipv6(std::string name, std::string address) {
    InterfaceEntry entry = ipv4(std::move(name), std::move(address), "ffff:ffff:ffff:ffff::");
    entry.family = AF_INET6;
    return entry;
}

// A link-layer entry sets only name, flags, family and the hardware bytes. macAddress joins it to
// an IPv4 entry by interface name.
InterfaceEntry link(std::string name, std::vector<std::uint8_t> bytes) {
    InterfaceEntry entry;
    entry.name = std::move(name);
    entry.flags = kUpRunning;
    entry.family = AF_PACKET;
    entry.linkAddress = std::move(bytes);
    return entry;
}

struct ListCase {
    const char* name;
    std::vector<InterfaceEntry> entries;
    std::vector<std::string> expected;
};

class LanAddresses : public testing::TestWithParam<ListCase> {};

// The whole vector is compared, so both the order and any duplicates must match.
TEST_P(LanAddresses, areChosenAndRanked) {
    EXPECT_EQ(lanIPv4Addresses(GetParam().entries), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanAddresses,
    testing::Values(
        ListCase{"equalRanksKeepTheSystemsOrder",
                 {ipv4("en0", "192.168.1.20"), ipv4("en5", "10.0.0.7"), ipv4("en1", "172.20.10.2")},
                 {"192.168.1.20", "10.0.0.7", "172.20.10.2"}},
        ListCase{"carrierGradeNatBeforeTheHotspotBlock",
                 {ipv4("en1", "192.0.0.2"), ipv4("en0", "100.70.1.1")},
                 {"100.70.1.1", "192.0.0.2"}},
        ListCase{"publicAddressAfterEveryPrivateOne",
                 {ipv4("en0", "8.8.8.8"), ipv4("en1", "192.168.1.2"), ipv4("en2", "10.1.1.1")},
                 {"192.168.1.2", "10.1.1.1", "8.8.8.8"}},
        ListCase{"everyRankInOrder",
                 {ipv4("eth0", "192.0.0.2"), ipv4("eth1", "100.64.0.1"), ipv4("eth2", "8.8.8.8"),
                  ipv4("eth3", "172.16.0.1")},
                 {"172.16.0.1", "8.8.8.8", "100.64.0.1", "192.0.0.2"}},
        ListCase{"anAddressHeldTwiceIsListedTwice",
                 {ipv4("en0", "192.168.1.20"), ipv4("en1", "192.168.1.20")},
                 {"192.168.1.20", "192.168.1.20"}},
        ListCase{"lanNamesAndPhysicalDevicesAreListed",
                 {ipv4("eth0", "10.0.0.1"), ipv4("wlan0", "10.0.0.2"), ipv4("wlp2s0", "10.0.0.3"),
                  ipv4("enp3s0", "10.0.0.4"), ipv4("eth0:1", "10.0.0.5"),
                  ipv4("foo0", "10.0.0.6", "255.255.255.0", kUpRunning, true)},
                 {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"}},
        ListCase{"neverListed",
                 {ipv4("eth0", "10.0.0.1", "255.255.255.0", IFF_RUNNING),                  // down
                  ipv4("eth0", "10.0.0.2", "255.255.255.0", IFF_UP),                       // not running
                  ipv4("lo", "127.0.0.1", "255.0.0.0", kUpRunning | IFF_LOOPBACK, false),  // loopback
                  ipv4("eth9", "10.0.0.3", "255.255.255.0", kUpRunning | IFF_LOOPBACK),    // loopback flag
                  ipv4("docker0", "172.17.0.1", "255.255.0.0", kUpRunning, true),          // even if physical
                  ipv4("br-1a2b3c", "172.18.0.1"), ipv4("veth9f2", "10.0.0.4"),
                  ipv4("virbr0", "192.168.122.1"), ipv4("tun0", "10.8.0.2"), ipv4("tap0", "10.9.0.2"),
                  ipv4("wg0", "10.10.0.2"), ipv4("bond0", "10.0.0.5"),  // neither a LAN name nor physical
                  ipv4("eth0", "169.254.3.4"),                          // link-local
                  ipv4WithoutText("eth0"), ipv6("eth0", "fe80::1"), link("eth0", {1, 2, 3, 4, 5, 6})},
                 {}},
        ListCase{"nothingAtAll", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Enough entries that an unstable sort would reorder equal ranks.
TEST(NetworkInterfaces, manyAddressesOfEqualRankKeepTheSystemsOrder) {
    // Forty entries: i divisible by 3 (0, 3, …, 39) gives 14 public 8.8.8.i addresses, and the
    // other 26 are private 10.0.0.i. The expected list is the private ones in input order followed
    // by the public ones in input order.
    std::vector<InterfaceEntry> entries;
    std::vector<std::string> privateAddresses, publicAddresses;
    for (int i = 0; i < 40; ++i) {
        std::string address = (i % 3 == 0 ? "8.8.8." : "10.0.0.") + std::to_string(i);
        entries.push_back(ipv4("en" + std::to_string(i), address));
        (i % 3 == 0 ? publicAddresses : privateAddresses).push_back(address);
    }
    std::vector<std::string> expected = privateAddresses;
    expected.insert(expected.end(), publicAddresses.begin(), publicAddresses.end());
    EXPECT_EQ(lanIPv4Addresses(entries), expected);
}

struct RankCase {
    const char* address;
    int rank;
};

class AddressRank : public testing::TestWithParam<RankCase> {};

// The address is streamed into the failure message, because the parameter index alone does not say
// which case failed.
TEST_P(AddressRank, followsTheRangeTable) {
    EXPECT_EQ(addressRank(GetParam().address), GetParam().rank) << GetParam().address;
}

// The boundaries just outside each block rank as public: 172.15 and 172.32 against 172.16/12,
// 192.169 against 192.168/16, 100.63 and 100.128 against 100.64/10, and 192.0.1 against
// 192.0.0/24. Text that is empty, has three parts, has five plain numeric parts or is IPv6 gets
// rank 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressRank,
    testing::Values(RankCase{"10.1.2.3", 0}, RankCase{"172.16.0.1", 0}, RankCase{"172.31.255.255", 0},
                    RankCase{"172.15.0.1", 3}, RankCase{"172.32.0.1", 3}, RankCase{"192.168.0.1", 0},
                    RankCase{"192.169.0.1", 3}, RankCase{"100.64.0.1", 5}, RankCase{"100.127.255.255", 5},
                    RankCase{"100.63.0.1", 3}, RankCase{"100.128.0.1", 3}, RankCase{"192.0.0.2", 6},
                    RankCase{"192.0.1.2", 3}, RankCase{"8.8.8.8", 3}, RankCase{"1.2.3", 9},
                    RankCase{"1.2.3.4.5", 9}, RankCase{"fe80::1", 9}, RankCase{"", 9},
                    RankCase{"+10.0.0.1", 0}, RankCase{"10..0.0.1", 0}, RankCase{"10.0.0.300", 0},
                    RankCase{"x.10.0.0.1", 0}, RankCase{"99999999999999999999.10.0.0.1", 0},
                    RankCase{"-10.0.0.1", 3}));

TEST(NetworkInterfaces, hotspotAddressIsPointToPointByItsPrefixAlone) {
    // The 192.0.0/24 block alone decides, so an empty entry list is enough.
    EXPECT_TRUE(isPointToPoint("192.0.0.2", {}));
    EXPECT_TRUE(isPointToPoint("192.0.0.2"));  // the real function answers before reading the interfaces
}

struct PointToPointCase {
    const char* name;
    std::vector<InterfaceEntry> entries;
    bool expected;
};

class PointToPoint : public testing::TestWithParam<PointToPointCase> {};

TEST_P(PointToPoint, dependsOnTheFirstMatchingEntrysNetmask) {
    EXPECT_EQ(isPointToPoint("172.20.10.2", GetParam().entries), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PointToPoint,
    testing::Values(
        PointToPointCase{"hostMask", {ipv4("en0", "172.20.10.2", "255.255.255.255")}, true},
        PointToPointCase{"subnetMask", {ipv4("en0", "172.20.10.2", "255.255.255.0")}, false},
        PointToPointCase{"noEntryHoldsIt", {ipv4("en0", "172.20.10.3", "255.255.255.255")}, false},
        PointToPointCase{
            "firstMatchDecides",
            {ipv4("en0", "172.20.10.2", "255.255.255.0"), ipv4("en1", "172.20.10.2", "255.255.255.255")},
            false},
        PointToPointCase{
            "entryWithoutNetmaskIsPassedOver",
            {ipv4WithoutNetmask("en0", "172.20.10.2"), ipv4("en1", "172.20.10.2", "255.255.255.255")},
            true},
        PointToPointCase{"nameAndFlagsPlayNoPart", {ipv4("tun0", "172.20.10.2", "255.255.255.255", 0)}, true},
        PointToPointCase{"onlyExactText", {ipv4("en0", "172.20.10.20", "255.255.255.255")}, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct MacCase {
    const char* name;
    std::vector<InterfaceEntry> entries;
    std::optional<std::string> expected;
};

class MacAddress : public testing::TestWithParam<MacCase> {};

// The same address is asked for in every case, so only the entry lists differ.
TEST_P(MacAddress, comesFromTheHoldingInterfacesLinkLayerAddress) {
    EXPECT_EQ(macAddress("192.168.1.20", GetParam().entries), GetParam().expected);
}

// The first IPv4 entry holding the address decides. Its name, with any ":alias" suffix dropped,
// selects the link entry of that device, whose six bytes are printed as lowercase colon-separated
// hex. For example {0xAB, 0xCD, 0xEF, 0x00, 0x01, 0xFF} becomes "ab:cd:ef:00:01:ff". A link entry
// with an empty or eight-byte address gives nullopt.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacAddress,
    testing::Values(MacCase{"sixBytesInLowerCaseHex",
                            {link("en0", {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}), ipv4("en0", "192.168.1.20")},
                            "0a:1b:2c:3d:4e:5f"},
                    MacCase{"theHoldersLinkNotTheFirstLink",
                            {link("en1", {1, 2, 3, 4, 5, 6}), ipv4("en1", "10.0.0.1"),
                             ipv4("en0", "192.168.1.20"), link("en0", {0xAB, 0xCD, 0xEF, 0x00, 0x01, 0xFF})},
                            "ab:cd:ef:00:01:ff"},
                    MacCase{"firstHolderDecides",
                            {ipv4("en0", "192.168.1.20"), ipv4("en1", "192.168.1.20"),
                             link("en1", {1, 2, 3, 4, 5, 6}), link("en0", {6, 5, 4, 3, 2, 1})},
                            "06:05:04:03:02:01"},
                    MacCase{"addressAliasUsesItsDevice",
                            {link("eth0", {0x02, 0xfc, 0, 0, 0, 0x01}), ipv4("eth0:1", "192.168.1.20")},
                            "02:fc:00:00:00:01"},
                    MacCase{"noInterfaceHoldsTheAddress",
                            {link("en0", {1, 2, 3, 4, 5, 6}), ipv4("en0", "192.168.1.21")},
                            std::nullopt},
                    MacCase{"tunnelWithoutHardwareAddress",
                            {ipv4("tun0", "192.168.1.20"), link("tun0", {})},
                            std::nullopt},
                    MacCase{"hardwareAddressOfEightBytes",
                            {ipv4("ib0", "192.168.1.20"), link("ib0", {1, 2, 3, 4, 5, 6, 7, 8})},
                            std::nullopt},
                    MacCase{"noLinkLayerEntry", {ipv4("en0", "192.168.1.20")}, std::nullopt},
                    MacCase{"nothingAtAll", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The machine running the tests: whatever interfaces it has, loopback is never offered.
TEST(NetworkInterfaces, readsThisMachinesInterfaces) {
    // Reads the real interfaces, so the checks below assume the test machine has an IPv4 loopback
    // at 127.0.0.1.
    std::vector<InterfaceEntry> entries = currentInterfaces();
    auto loopback = std::find_if(entries.begin(), entries.end(), [](const InterfaceEntry& entry) {
        return entry.family == AF_INET && entry.address == "127.0.0.1";
    });
    ASSERT_NE(loopback, entries.end());
    EXPECT_TRUE(loopback->flags & IFF_LOOPBACK);
    EXPECT_EQ(loopback->netmask, "255.0.0.0");
    EXPECT_FALSE(loopback->isPhysical);
    auto loopbackLink = std::find_if(entries.begin(), entries.end(), [&](const InterfaceEntry& entry) {
        return entry.family == AF_PACKET && entry.name == loopback->name;
    });
    ASSERT_NE(loopbackLink, entries.end());
    // Even loopback has a link-layer entry, and its address is six bytes long.
    EXPECT_EQ(loopbackLink->linkAddress.size(), 6u);

    std::vector<std::string> addresses = lanIPv4Addresses();
    // The no-argument overload must agree with the list-taking one applied to the entries just
    // read.
    EXPECT_EQ(addresses, lanIPv4Addresses(entries));
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), "127.0.0.1"), 0);
    EXPECT_FALSE(isPointToPoint("127.0.0.1"));
    // No interface on the test machine is expected to hold this address, so there is no holder and
    // no MAC.
    EXPECT_EQ(macAddress("203.0.113.254"), std::nullopt);
}

TEST(NetworkInterfaces, aDeviceFolderUnderSysClassNetMakesAnInterfacePhysical) {
    quorl::test::TempDir sysClassNet;
    // The empty temporary directory has no device folders, so every entry starts out non-physical.
    std::vector<InterfaceEntry> before = currentInterfaces(sysClassNet.path());
    ASSERT_FALSE(before.empty());
    std::string name = before.front().name;
    EXPECT_FALSE(before.front().isPhysical);

    // Creating <name>/device marks that interface physical.
    std::filesystem::create_directories(sysClassNet / name / "device");
    std::vector<InterfaceEntry> after = currentInterfaces(sysClassNet.path());
    // Every entry with that name, of every family, becomes physical, and all other entries stay as
    // they were.
    for (const InterfaceEntry& entry : after) EXPECT_EQ(entry.isPhysical, entry.name == name) << entry.name;
}

}  // namespace
