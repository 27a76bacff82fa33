// Stand-ins for the controller's desktop and collector services, each recording what it was asked and
// answering what the test sets. Main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Quorl/Controller/Advertiser.h"
#include "Quorl/Controller/AppearanceService.h"
#include "Quorl/Controller/AssistantSetup.h"
#include "Quorl/Controller/FeedSources.h"
#include "Quorl/Controller/HostFacts.h"
#include "Quorl/Controller/HotKeys.h"
#include "Quorl/Controller/NotificationService.h"
#include "Quorl/Controller/SecretStore.h"
#include "Quorl/Controller/WidgetResources.h"
#include "Quorl/Controller/WindowHost.h"

namespace quorl::app::test {

// Answers host queries from plain fields. Point-to-point is an exact string match, and an unknown
// address has no MAC. The host name defaults to "Desk" and the kind is always "desktop".
struct FakeHostFacts final : HostFacts {
    std::vector<std::string> addresses;
    std::vector<std::string> pointToPoint;
    std::map<std::string, std::string> macs;
    std::string name = "Desk";

    std::vector<std::string> lanIPv4Addresses() override { return addresses; }
    bool isPointToPoint(const std::string& address) override {
        return std::find(pointToPoint.begin(), pointToPoint.end(), address) != pointToPoint.end();
    }
    std::optional<std::string> macAddress(const std::string& address) override {
        auto found = macs.find(address);
        return found == macs.end() ? std::nullopt : std::optional(found->second);
    }
    std::string hostName() override { return name; }
    std::string macKind() override { return "desktop"; }
};

// In memory; an account in `failingReads` answers "could not ask", one in `lockedReads` answers as a
// locked keyring whose unlock prompt was dismissed, `refuseWrites` fails every store, `unreachable`
// answers every read as a machine with no Secret Service at all.
struct FakeSecretStore final : SecretStore {
    std::map<std::string, std::string> items;
    std::vector<std::string> failingReads;
    std::vector<std::string> lockedReads;
    bool refuseWrites = false;
    bool unreachable = false;
    int writes = 0;

    // The checks run in a fixed order: unreachable, then failingReads, then lockedReads, and only
    // then items. So an account both stored and listed as failing reads as an error, while an
    // account in none of them answers notFound.
    kit::QuorlKeychain::LookupResult lookup(std::string_view account) override {
        if (unreachable) return kit::QuorlKeychain::LookupResult::unavailable("no session bus");
        if (std::find(failingReads.begin(), failingReads.end(), account) != failingReads.end()) {
            return kit::QuorlKeychain::LookupResult::error("the Secret Service did not answer");
        }
        if (std::find(lockedReads.begin(), lockedReads.end(), account) != lockedReads.end()) {
            return kit::QuorlKeychain::LookupResult::locked("the keyring that holds the item is locked");
        }
        auto found = items.find(std::string(account));
        if (found == items.end()) return kit::QuorlKeychain::LookupResult::notFound();
        return kit::QuorlKeychain::LookupResult::found(found->second);
    }
    // Counts every attempt in writes, refused ones included, so a test can tell a refused store
    // from one never tried. A refused write leaves items unchanged.
    bool store(std::string_view account, std::string_view bytes) override {
        ++writes;
        if (refuseWrites) return false;
        items[std::string(account)] = std::string(bytes);
        return true;
    }
};

// Every catalog resource is a small page naming itself, unless listed as missing.
struct FakeResources final : WidgetResources {
    std::vector<std::string> missing;
    std::optional<std::string> html(std::string_view resource) const override {
        // Matching is exact on the resource name. A page present in the store reads "<p>name</p>",
        // so tests can compare stored HTML with the resource that produced it.
        if (std::find(missing.begin(), missing.end(), resource) != missing.end()) return std::nullopt;
        return "<p>" + std::string(resource) + "</p>";
    }
};

// Records each call as one line, "publish <name> <port>" or "stop", so that a test can compare the
// whole sequence.
struct FakeAdvertiser final : Advertiser {
    std::vector<std::string> calls;
    void publish(const std::string& name, std::uint16_t port) override {
        calls.push_back("publish " + name + " " + std::to_string(port));
    }
    void stop() override { calls.push_back("stop"); }
};

// Counts registrations and monitor installs. press() and hints() emit the HotKeys signals
// directly, letting a test drive slot presses and modifier hints.
class FakeHotKeys final : public HotKeys {
  public:
    int registrations = 0;
    int monitorInstalls = 0;
    void registerKeys() override { ++registrations; }
    void installHintMonitors() override { ++monitorInstalls; }
    void press(int slot) { Q_EMIT slotPressed(slot); }
    void hints(bool on) { Q_EMIT modifierHintsChanged(on); }
};

class FakeAppearance final : public AppearanceService {
  public:
    bool desktopDark = false;
    std::vector<AppearanceStyle> applied;
    void apply(AppearanceStyle style) override { applied.push_back(style); }
    bool desktopPrefersDark() const override { return desktopDark; }
    // Stores the preference before emitting, so a handler that calls desktopPrefersDark() from the
    // signal reads the new value.
    void desktopChanged(bool dark) {
        desktopDark = dark;
        Q_EMIT desktopAppearanceChanged();
    }
};

struct FakeNotifications final : NotificationService {
    // Every answer reports status and authorizationError as they are when the callback runs.
    // Changing them before answer() therefore changes what held callbacks receive.
    NotificationStatus status = NotificationStatus::granted;
    std::string authorizationError;
    int authorizationRequests = 0;
    int settingsOpened = 0;
    // Holds the answers back until answer() is called, as a desktop answering over the bus does.
    bool answerLater = false;
    std::vector<std::function<void(NotificationAnswer)>> unanswered;
    void requestAuthorization(std::function<void(NotificationAnswer)> then) override {
        ++authorizationRequests;
        // Queues the callback when answerLater is set; otherwise it answers at once, inside the
        // call.
        if (answerLater) return unanswered.push_back(std::move(then));
        then({status, authorizationError});
    }
    void answer() {
        // Empties the queue before calling back, so a callback that requests again waits for the
        // next answer() instead of being run by this loop.
        auto waiting = std::exchange(unanswered, {});
        for (auto& then : waiting) then({status, authorizationError});
    }
    // Always answers at once, whatever answerLater says.
    void readStatus(std::function<void(NotificationStatus)> then) override { then(status); }
    void openSettings() override { ++settingsOpened; }
};

class FakeWindow final : public WindowHost {
  public:
    int raised = 0;
    void bringToFront() override { ++raised; }
    void activate() { Q_EMIT activated(); }
};

// Payloads that tell the passes apart: {"kind": ..., "pass": n}.
struct FakeStats final : SystemStatsSource {
    std::vector<std::string> calls;
    kit::JSONValue cpu() override { return sample("cpu"); }
    kit::JSONValue memory() override { return sample("memory"); }
    kit::JSONValue combo() override { return sample("combo"); }
    // Stamps "pass" with the number of samples so far across all kinds. The first cpu sample gets
    // 1 and the memory sample after it gets 2.
    kit::JSONValue sample(const std::string& kind) {
        calls.push_back(kind);
        return kit::JSONValue::Object{{"kind", kind}, {"pass", static_cast<double>(calls.size())}};
    }
};

struct FakeUsage final : UsageSource {
    std::vector<double> collectedAt;
    // Keeps every time it was asked for, so tests can count collections and measure the gap
    // between them, for example 60.0.
    kit::JSONValue collect(double now) override {
        collectedAt.push_back(now);
        return kit::JSONValue::Object{{"kind", "usage"}};
    }
};

struct FakeAssistants final : AssistantSetup {
    std::map<Assistant, MCPStatus> statuses;
    std::vector<std::string> calls;
    // An assistant absent from statuses reads notInstalled. install and remove log a label and set
    // the status, so a later status() reflects them.
    MCPStatus status(Assistant assistant) override {
        auto found = statuses.find(assistant);
        return found == statuses.end() ? MCPStatus::notInstalled : found->second;
    }
    void install(Assistant assistant) override {
        calls.push_back(assistant == Assistant::claudeCode ? "install claude" : "install codex");
        statuses[assistant] = MCPStatus::installed;
    }
    void remove(Assistant assistant) override {
        calls.push_back(assistant == Assistant::claudeCode ? "remove claude" : "remove codex");
        statuses[assistant] = MCPStatus::notInstalled;
    }
};

}  // namespace quorl::app::test
