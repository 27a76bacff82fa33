#include "QuorlServer/HubStore.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlKit/Protocol/QuorlProtocol.h"
#include "QuorlKit/Text/CanonicalText.h"
#include "QuorlServer/Base64.h"

namespace quorl::server {

using kit::ControlMessage;
using kit::DataEnvelope;
using kit::WidgetIcon;
using kit::WidgetManifest;

namespace {

// A random (version 4) UUID, lower case, 36 characters with hyphens.
std::string newWidgetId() {
    std::array<std::uint8_t, 16> bytes{};
    kit::QuorlCrypto::randomBytes(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        id += digits;
    }
    return id;
}

}  // namespace

double HubStore::systemClock() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

HubStore::HubStore(std::optional<std::filesystem::path> directory, Clock clock) : clock_(std::move(clock)) {
    if (directory) load(*directory);
}

void HubStore::setOnChange(ChangeHandler handler) {
    std::lock_guard lock(mutex_);
    onChange_ = std::move(handler);
}

void HubStore::setOnDataChange(DataChangeHandler handler) {
    std::lock_guard lock(mutex_);
    onDataChange_ = std::move(handler);
}

void HubStore::report(const ControlMessage& message) {
    if (onChange_) onChange_(message);
}

// Icon intake: a PNG is kept as its bytes and named in the manifest by their hash; a PNG that is not
// strict base64 leaves the widget without an icon. Symbols and emoji are kept as they are.
std::optional<WidgetIcon> HubStore::takeIcon(const std::string& id, const std::optional<WidgetIcon>& icon) {
    iconBytesByID_.erase(id);
    if (!icon) return std::nullopt;
    if (icon->kind != WidgetIcon::Kind::png) return icon;
    auto bytes = Base64::decode(icon->value);
    if (!bytes) return std::nullopt;
    WidgetIcon stored{WidgetIcon::Kind::png, kit::QuorlCrypto::sha256Hex(*bytes)};
    iconBytesByID_[id] = std::move(*bytes);
    return stored;
}

std::string HubStore::publish(std::string name, std::string html, std::optional<std::int64_t> refreshMs,
                              std::optional<WidgetIcon> icon, std::optional<std::string> builtInSlug,
                              std::optional<std::int64_t> builtInVersion) {
    std::lock_guard lock(mutex_);
    return publishLocked(std::move(name), std::move(html), refreshMs, std::move(icon), std::move(builtInSlug),
                         builtInVersion);
}

std::optional<std::string> HubStore::publishIfCountAtMost(std::size_t maxExisting, std::string name,
                                                          std::string html,
                                                          std::optional<std::int64_t> refreshMs,
                                                          std::optional<WidgetIcon> icon,
                                                          std::optional<std::string> builtInSlug,
                                                          std::optional<std::int64_t> builtInVersion) {
    std::lock_guard lock(mutex_);
    if (manifestByID_.size() > maxExisting) return std::nullopt;
    return publishLocked(std::move(name), std::move(html), refreshMs, std::move(icon), std::move(builtInSlug),
                         builtInVersion);
}

std::string HubStore::publishLocked(std::string name, std::string html, std::optional<std::int64_t> refreshMs,
                                    std::optional<WidgetIcon> icon, std::optional<std::string> builtInSlug,
                                    std::optional<std::int64_t> builtInVersion) {
    std::string id = newWidgetId();
    double publishedAt = clock_();
    std::string hash = kit::QuorlCrypto::sha256Hex(html);
    manifestByID_[id] = WidgetManifest{
        .id = id,
        .name = std::move(name),
        .refreshMs = refreshMs.value_or(kit::QuorlProtocol::defaultRefreshMs),
        .htmlHash = hash,
        .version = 1,
        .publishedAt = publishedAt,
        .icon = takeIcon(id, icon),
        .builtInSlug = std::move(builtInSlug),
        .builtInVersion = builtInVersion,
    };
    versionsByID_[id] = {StoredVersion{1, html, hash, clock_(), std::nullopt}};
    htmlByID_[id] = std::move(html);
    currentVersionByID_[id] = 1;
    if (std::find(order_.begin(), order_.end(), id) == order_.end()) order_.push_back(id);
    setActiveLocked(id);
    return id;
}

std::string HubStore::publishWithId(std::string id, std::string html, std::optional<std::string> name,
                                    std::optional<std::int64_t> refreshMs, std::optional<WidgetIcon> icon) {
    std::lock_guard lock(mutex_);
    auto existing = manifestByID_.find(id);
    std::optional<double> publishedAt =
        existing != manifestByID_.end() ? existing->second.publishedAt : clock_();
    std::string hash = kit::QuorlCrypto::sha256Hex(html);
    manifestByID_[id] = WidgetManifest{
        .id = id,
        .name = name.value_or(id),
        .refreshMs = refreshMs.value_or(kit::QuorlProtocol::defaultRefreshMs),
        .htmlHash = hash,
        .version = 1,
        .publishedAt = publishedAt,
        .icon = takeIcon(id, icon),
        .builtInSlug = std::nullopt,
        .builtInVersion = std::nullopt,
    };
    versionsByID_[id] = {StoredVersion{1, html, hash, clock_(), std::nullopt}};
    htmlByID_[id] = std::move(html);
    currentVersionByID_[id] = 1;
    if (std::find(order_.begin(), order_.end(), id) == order_.end()) order_.push_back(id);
    save();
    return id;
}

// The active widget's content changed: the phone must load it again.
void HubStore::reloadIfActive(const std::string& id) {
    if (activeWidgetId_ != id) return;
    ++activeVersion_;
    report(ControlMessage::reload(id));
}

bool HubStore::update(const std::string& id, std::string html, std::optional<WidgetIcon> icon,
                      std::optional<std::string> note, std::optional<std::int64_t> builtInVersion) {
    std::lock_guard lock(mutex_);
    auto found = manifestByID_.find(id);
    if (found == manifestByID_.end()) return false;
    WidgetManifest& manifest = found->second;
    std::int64_t version = manifest.version + 1;
    manifest.htmlHash = kit::QuorlCrypto::sha256Hex(html);
    if (icon) manifest.icon = takeIcon(id, icon);
    if (builtInVersion) manifest.builtInVersion = builtInVersion;
    manifest.version = version;

    auto& history = versionsByID_[id];
    history.push_back(StoredVersion{version, html, manifest.htmlHash, clock_(), std::move(note)});
    if (history.size() > kMaxVersions) history.erase(history.begin(), history.end() - kMaxVersions);
    htmlByID_[id] = std::move(html);
    currentVersionByID_[id] = version;
    reloadIfActive(id);
    save();
    return true;
}

std::vector<kit::WidgetVersion> HubStore::versions(const std::string& id) const {
    std::lock_guard lock(mutex_);
    std::vector<kit::WidgetVersion> result;
    auto history = versionsByID_.find(id);
    if (history == versionsByID_.end()) return result;
    auto current = currentVersionByID_.find(id);
    for (auto entry = history->second.rbegin(); entry != history->second.rend(); ++entry) {
        bool isCurrent = current != currentVersionByID_.end() && current->second == entry->version;
        result.push_back({entry->version, entry->htmlHash, entry->updatedAt, entry->note, isCurrent});
    }
    return result;
}

bool HubStore::revert(const std::string& id, std::int64_t version) {
    std::lock_guard lock(mutex_);
    auto manifest = manifestByID_.find(id);
    if (manifest == manifestByID_.end()) return false;
    auto history = versionsByID_.find(id);
    if (history == versionsByID_.end()) return false;
    const auto& entries = history->second;
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const StoredVersion& stored) { return stored.version == version; });
    if (entry == entries.end()) return false;
    htmlByID_[id] = entry->html;
    manifest->second.htmlHash = entry->htmlHash;
    currentVersionByID_[id] = version;
    reloadIfActive(id);
    save();
    return true;
}

bool HubStore::setIcon(const std::string& id, const WidgetIcon& icon) {
    std::lock_guard lock(mutex_);
    auto manifest = manifestByID_.find(id);
    if (manifest == manifestByID_.end()) return false;
    manifest->second.icon = takeIcon(id, icon);
    save();
    return true;
}

bool HubStore::setActive(const std::string& id) {
    std::lock_guard lock(mutex_);
    return setActiveLocked(id);
}

bool HubStore::setActiveLocked(const std::string& id) {
    if (!manifestByID_.contains(id)) return false;
    activeWidgetId_ = id;
    ++activeVersion_;
    save();
    report(ControlMessage::setActiveWidget(id));
    return true;
}

void HubStore::deleteWidget(const std::string& id) {
    std::lock_guard lock(mutex_);
    bool wasActive = activeWidgetId_ == id;
    htmlByID_.erase(id);
    manifestByID_.erase(id);
    dataByID_.erase(id);
    actionsByWidget_.erase(id);
    iconBytesByID_.erase(id);
    versionsByID_.erase(id);
    currentVersionByID_.erase(id);
    std::erase(order_, id);
    saveData();
    if (!wasActive) {
        save();
        return;
    }
    // The next active widget is chosen by name alone, names compared as Unicode text (code point order
    // of the composed form: case-sensitive, upper case first); among equal names the smaller id wins.
    auto next = std::min_element(
        manifestByID_.begin(), manifestByID_.end(),
        [](const auto& a, const auto& b) { return kit::CanonicalText::less(a.second.name, b.second.name); });
    activeWidgetId_ = next == manifestByID_.end() ? std::nullopt : std::optional(next->first);
    ++activeVersion_;
    save();
    if (activeWidgetId_) report(ControlMessage::setActiveWidget(*activeWidgetId_));
}

bool HubStore::registerAction(const std::string& widgetId, kit::ActionDefinition action) {
    std::lock_guard lock(mutex_);
    if (!manifestByID_.contains(widgetId)) return false;
    std::string actionId = action.actionId;
    actionsByWidget_[widgetId][actionId] = std::move(action);
    save();
    return true;
}

bool HubStore::adoptBuiltIn(const std::string& name, const std::string& slug, std::int64_t version) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, manifest] : manifestByID_) {
        if (manifest.builtInSlug == slug) return false;
    }
    for (const auto& id : order_) {
        auto manifest = manifestByID_.find(id);
        if (manifest == manifestByID_.end()) continue;
        if (!kit::CanonicalText::equal(manifest->second.name, name) || manifest->second.builtInSlug) continue;
        manifest->second.builtInSlug = slug;
        manifest->second.builtInVersion = version;
        save();
        return true;
    }
    return false;
}

bool HubStore::setActions(const std::string& widgetId, std::vector<kit::ActionDefinition> actions) {
    std::lock_guard lock(mutex_);
    if (!manifestByID_.contains(widgetId)) return false;
    ActionTable table;
    for (auto& action : actions) {
        std::string actionId = action.actionId;
        table[actionId] = std::move(action);
    }
    actionsByWidget_[widgetId] = std::move(table);
    save();
    return true;
}

std::optional<kit::ActionDefinition> HubStore::action(const std::string& widgetId,
                                                      const std::string& actionId) const {
    std::lock_guard lock(mutex_);
    auto table = actionsByWidget_.find(widgetId);
    if (table == actionsByWidget_.end()) return std::nullopt;
    auto found = table->second.find(actionId);
    if (found == table->second.end()) return std::nullopt;
    return found->second;
}

kit::ListWidgetsResult HubStore::list() const {
    std::lock_guard lock(mutex_);
    kit::ListWidgetsResult result;
    for (const auto& id : order_) {
        auto manifest = manifestByID_.find(id);
        if (manifest != manifestByID_.end()) result.widgets.push_back(manifest->second);
    }
    result.activeWidgetId = activeWidgetId_;
    return result;
}

std::size_t HubStore::widgetCount() const {
    std::lock_guard lock(mutex_);
    return manifestByID_.size();
}

void HubStore::setOrder(const std::vector<std::string>& ids) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> order;
    auto take = [&](const std::string& id) {
        if (manifestByID_.contains(id) && std::find(order.begin(), order.end(), id) == order.end()) {
            order.push_back(id);
        }
    };
    for (const auto& id : ids) take(id);
    for (const auto& id : order_) take(id);
    order_ = std::move(order);
    save();
}

kit::ActiveWidget HubStore::active() const {
    std::lock_guard lock(mutex_);
    return {activeWidgetId_, activeVersion_};
}

void HubStore::withActiveWidgetId(const std::function<void(const std::optional<std::string>&)>& use) const {
    std::lock_guard lock(mutex_);
    use(activeWidgetId_);
}

DataEnvelope HubStore::pushData(const std::string& widgetId, kit::JSONValue data, double ts) {
    std::lock_guard lock(mutex_);
    DataEnvelope envelope{widgetId, std::move(data), ts};
    dataByID_[widgetId] = envelope;
    saveData();
    if (onDataChange_) onDataChange_(widgetId, envelope);
    return envelope;
}

std::optional<std::string> HubStore::html(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto found = htmlByID_.find(id);
    if (found == htmlByID_.end()) return std::nullopt;
    return found->second;
}

std::optional<DataEnvelope> HubStore::data(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto found = dataByID_.find(id);
    if (found == dataByID_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> HubStore::iconPNG(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto found = iconBytesByID_.find(id);
    if (found == iconBytesByID_.end()) return std::nullopt;
    return found->second;
}

}  // namespace quorl::server
