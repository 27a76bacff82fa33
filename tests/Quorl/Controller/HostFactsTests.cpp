// What the controller reads about the computer: the pretty host name, its kind, and batteries.
#include <gtest/gtest.h>

#include "Quorl/Controller/HostFacts.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace quorl::app {
namespace {

// The cases cover a plain value, a value among other keys, single quotes that keep inner double
// quotes, a backslash-escaped quote inside double quotes, and three ways to get no name: an empty
// value, a value of only spaces, and a commented-out line.
TEST(HostFacts, thePrettyHostNameComesFromMachineInfo) {
    struct Case {
        const char* text;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"PRETTY_HOSTNAME=Studio\n", "Studio"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME=\"Anna's Desk\"\n", "Anna's Desk"},
        {"PRETTY_HOSTNAME='Quoted \"Name\"'", "Quoted \"Name\""},
        {"PRETTY_HOSTNAME=\"Back\\\"slash\"", "Back\"slash"},
        {"PRETTY_HOSTNAME=\n", std::nullopt},
        {"PRETTY_HOSTNAME=\"  \"\n", std::nullopt},
        {"# PRETTY_HOSTNAME=Commented\nICON_NAME=computer\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(prettyHostName(c.text), c.name) << c.text;
}

// A battery makes "laptop" even with an iMac model; without one, "iMacPro1,1" still counts as
// "imac", and a model matching no listed name, such as "Mac14,3" or an empty string, gives
// "desktop".
TEST(HostFacts, theKindComesFromTheBatteryThenTheModel) {
    struct Case {
        bool battery;
        const char* model;
        const char* kind;
    };
    const Case cases[] = {
        {true, "iMac21,1", "laptop"},   {false, "iMacPro1,1", "imac"},
        {false, "iMac21,1", "imac"},    {false, "Macmini9,1", "macmini"},
        {false, "Mac mini", "macmini"}, {false, "Mac Studio", "macstudio"},
        {false, "MacPro7,1", "macpro"}, {false, "Mac14,3", "desktop"},
        {false, "", "desktop"},         {false, "OptiPlex 7090", "desktop"},
    };
    for (const Case& c : cases) EXPECT_EQ(macKindFor(c.battery, c.model), c.kind) << c.model;
}

// A supply that reports "Battery" counts as the computer's battery only when it has no scope file;
// a battery whose scope reads "Device" leaves the kind at "desktop".
TEST(HostFacts, onlyASystemBatteryMakesALaptop) {
    struct Supply {
        const char* name;
        const char* type;
        // Decides whether a scope file is written for this supply at all.
        const char* scope;  // nullptr: no scope file
    };
    struct Case {
        std::vector<Supply> supplies;
        const char* kind;
    };
    const Case cases[] = {
        {{{"AC", "Mains\n", nullptr}, {"BAT0", "Battery\n", nullptr}}, "laptop"},
        {{{"AC", "Mains\n", nullptr}}, "desktop"},
        {{{"hidpp_battery_0", "Battery\n", "Device\n"}}, "desktop"},
        {{}, "desktop"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        std::filesystem::create_directories(dir / "supplies");
        for (const Supply& supply : c.supplies) {
            std::filesystem::create_directories(dir / "supplies" / supply.name);
            test::writeFile(dir / "supplies" / supply.name / "type", supply.type);
            if (supply.scope) test::writeFile(dir / "supplies" / supply.name / "scope", supply.scope);
        }
        // A model name that matches no listed kind, so the expected kind comes from the supplies
        // alone.
        test::writeFile(dir / "product_name", "Tower 5000\n");
        // The paths are the machine-info file (never written here, so there is no pretty name),
        // the folder of supplies and the model file.
        SystemHostFacts facts(
            SystemHostFacts::Paths{dir / "machine-info", dir / "supplies", dir / "product_name"});
        EXPECT_EQ(facts.macKind(), c.kind);
    }
}

// The pretty name wins when present; an empty system name falls through to "Computer".
TEST(HostFacts, theShownNameIsThePrettyNameElseTheSystemNameElseComputer) {
    struct Case {
        std::optional<std::string> pretty;
        const char* system;
        const char* shown;
    };
    const Case cases[] = {
        {"Front Desk", "desk-01", "Front Desk"},
        {std::nullopt, "desk-01", "desk-01"},
        {std::nullopt, "", "Computer"},
    };
    for (const Case& c : cases) EXPECT_EQ(shownHostName(c.pretty, c.system), c.shown) << c.system;
}

TEST(HostFacts, theHostNameFallsBackToTheSystemName) {
    test::TempDir dir;
    // Both files are absent, so the name comes from the system; the test checks only that it is
    // non-empty, because it differs from machine to machine.
    SystemHostFacts withoutPrettyName(SystemHostFacts::Paths{dir / "missing", dir.path(), dir / "missing"});
    EXPECT_FALSE(withoutPrettyName.hostName().empty());
    // Written only after the first object exists; the second object gets this path and shows the
    // pretty name.
    test::writeFile(dir / "machine-info", "PRETTY_HOSTNAME=\"Front Desk\"\n");
    SystemHostFacts withPrettyName(SystemHostFacts::Paths{dir / "machine-info", dir.path(), dir / "missing"});
    EXPECT_EQ(withPrettyName.hostName(), "Front Desk");
}

}  // namespace
}  // namespace quorl::app
