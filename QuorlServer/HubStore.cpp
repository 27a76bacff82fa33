/*
 * Implements the widget store's operations on maps guarded by one mutex. Each change takes the
 * lock, records what it may touch with keep(), and edits the maps. It then calls commit(), which
 * saves "widgets.json" or restores the record and answers notStored. Only after a successful save
 * does it report through onChange_. Live data takes a separate path: pushData replaces the id's
 * shared envelope, trims data of unknown ids and touches the LatestFileWriter, which later calls
 * encodeData. Readers copy their answer out under the same lock.
 */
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
    // Sixteen random bytes are the UUID's 128 bits before the version and variant bits are forced.
    std::array<std::uint8_t, 16> bytes{};
    kit::QuorlCrypto::randomBytes(bytes);
    // Byte 6's high nibble becomes 4 (version 4), and byte 8's top two bits become 10 (the
    // variant).
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give hex groups of 8-4-4-4-12: 32 digits plus 4
        // hyphens make 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        char digits[3];
        // The three-byte buffer holds the two hex digits and the terminator.
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        id += digits;
    }
    return id;
}

}  // namespace

double HubStore::systemClock() {
    using namespace std::chrono;
    // Seconds since the epoch as a double, with the fraction of a second kept.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

HubStore::HubStore(std::optional<std::filesystem::path> directory, Clock clock) : clock_(std::move(clock)) {
    // Without a folder, nothing is loaded and dataWriter_ stays null, so every `if (dataWriter_)`
    // below does nothing.
    if (!directory) return;
    load(*directory);
    // dataURL_ is dereferenced here, so load() must leave it set. The writer calls encodeData on
    // this store whenever it writes.
    dataWriter_ = std::make_unique<LatestFileWriter>(*dataURL_, [this] { return encodeData(); });
}

HubStore::~HubStore() {
    // Members are destroyed in reverse order, but the writer's callback reads this store's maps,
    // so the writer is stopped first, explicitly.
    dataWriter_.reset();
}

void HubStore::setOnChange(ChangeHandler handler) {
    // Set under the lock because report() calls the handler while the lock is held.
    std::lock_guard lock(mutex_);
    onChange_ = std::move(handler);
}

void HubStore::setOnDataChange(DataChangeHandler handler) {
    std::lock_guard lock(mutex_);
    onDataChange_ = std::move(handler);
}

void HubStore::report(const ControlMessage& message) {
    // Takes no lock of its own: every caller already holds mutex_, so the handler runs under it.
    if (onChange_) onChange_(message);
}

// Icon intake: a PNG is kept as its bytes and named in the manifest by their hash; a PNG that is not
// strict base64 leaves the widget without an icon. Symbols and emoji are kept as they are.
std::optional<WidgetIcon> HubStore::takeIcon(const std::string& id, const std::optional<WidgetIcon>& icon) {
    // The old bytes go first, so a new icon that is not a PNG, is not base64 or is absent leaves
    // no stale PNG behind.
    iconBytesByID_.erase(id);
    if (!icon) return std::nullopt;
    if (icon->kind != WidgetIcon::Kind::png) return icon;
    auto bytes = Base64::decode(icon->value);
    if (!bytes) return std::nullopt;
    // The manifest's value becomes the SHA-256 hex of the decoded bytes, not the base64 text the
    // caller sent.
    WidgetIcon stored{WidgetIcon::Kind::png, kit::QuorlCrypto::sha256Hex(*bytes)};
    iconBytesByID_[id] = std::move(*bytes);
    return stored;
}

HubStore::Undo HubStore::keep(std::optional<std::string> id) const {
    // The order and activation are always recorded. One widget's entries are recorded only when an
    // id is given.
    Undo undo{std::nullopt, order_, activeWidgetId_, activeVersion_};
    if (!id) return undo;
    auto copy = [&](const auto& map) {
        auto found = map.find(*id);
        // An entry that is missing is recorded as nullopt, so restore() erases it again, for
        // example every entry a failed publish created.
        return found == map.end() ? std::nullopt : std::optional(found->second);
    };
    undo.widget = Undo::Widget{*id,
                               copy(htmlByID_),
                               copy(manifestByID_),
                               copy(dataByID_),
                               copy(actionsByWidget_),
                               copy(iconBytesByID_),
                               copy(versionsByID_),
                               copy(currentVersionByID_)};
    return undo;
}

void HubStore::restore(Undo undo) {
    // activeVersion_ is put back too, so a failed save leaves no counted-up version behind.
    order_ = std::move(undo.order);
    activeWidgetId_ = std::move(undo.activeWidgetId);
    activeVersion_ = undo.activeVersion;
    if (!undo.widget) return;
    Undo::Widget& widget = *undo.widget;
    // A recorded value is moved back in, and an absent one erases whatever the change added under
    // the id.
    auto put = [&](auto& map, auto& value) {
        if (value) {
            map[widget.id] = std::move(*value);
        } else {
            map.erase(widget.id);
        }
    };
    put(htmlByID_, widget.html);
    put(manifestByID_, widget.manifest);
    put(dataByID_, widget.data);
    put(actionsByWidget_, widget.actions);
    put(iconBytesByID_, widget.iconBytes);
    put(versionsByID_, widget.versions);
    put(currentVersionByID_, widget.currentVersion);
}

HubStore::Outcome<> HubStore::commit(Undo& undo) {
    // On a failed save the undo record is consumed by restore(), so it cannot be used again.
    if (save()) return kit::Empty{};
    restore(std::move(undo));
    return Refusal::notStored;
}

std::string HubStore::publish(std::string name, std::string html, std::optional<std::int64_t> refreshMs,
                              std::optional<WidgetIcon> icon, std::optional<std::string> builtInSlug,
                              std::optional<std::int64_t> builtInVersion) {
    std::lock_guard lock(mutex_);
    auto id = publishLocked(std::move(name), std::move(html), refreshMs, std::move(icon),
                            std::move(builtInSlug), builtInVersion);
    // Every refusal publishLocked can give (only notStored, from commit) collapses into an empty
    // id.
    return id ? std::move(*id) : std::string();
}

HubStore::Outcome<std::string> HubStore::publishIfCountAtMost(std::size_t maxExisting, std::string name,
                                                              std::string html,
                                                              std::optional<std::int64_t> refreshMs,
                                                              std::optional<WidgetIcon> icon,
                                                              std::optional<std::string> builtInSlug,
                                                              std::optional<std::int64_t> builtInVersion) {
    std::lock_guard lock(mutex_);
    // The store refuses only when it already holds more than maxExisting. With maxExisting 8,
    // eight stored widgets still allow a ninth, while nine give limitReached.
    if (manifestByID_.size() > maxExisting) return Refusal::limitReached;
    return publishLocked(std::move(name), std::move(html), refreshMs, std::move(icon), std::move(builtInSlug),
                         builtInVersion);
}

HubStore::Outcome<std::string> HubStore::publishLocked(std::string name, std::string html,
                                                       std::optional<std::int64_t> refreshMs,
                                                       std::optional<WidgetIcon> icon,
                                                       std::optional<std::string> builtInSlug,
                                                       std::optional<std::int64_t> builtInVersion) {
    std::string id = newWidgetId();
    // keep() runs before anything exists under the fresh id, so a failed save erases every entry
    // storeWidget makes for it.
    Undo undo = keep(id);
    storeWidget(id, std::move(html),
                WidgetManifest{
                    .id = id,
                    .name = std::move(name),
                    .refreshMs = refreshMs.value_or(kit::QuorlProtocol::defaultRefreshMs),
                    .htmlHash = {},
                    .version = 1,
                    .publishedAt = clock_(),
                    .icon = {},
                    .builtInSlug = std::move(builtInSlug),
                    .builtInVersion = builtInVersion,
                },
                icon);
    // The new widget becomes active and the version counts up before the save, so "widgets.json"
    // holds both. The report waits until the save succeeds.
    activeWidgetId_ = id;
    ++activeVersion_;
    if (auto stored = commit(undo); !stored) return stored.error();
    report(ControlMessage::setActiveWidget(id));
    return id;
}

std::string HubStore::publishWithId(std::string id, std::string html, std::optional<std::string> name,
                                    std::optional<std::int64_t> refreshMs, std::optional<WidgetIcon> icon) {
    std::lock_guard lock(mutex_);
    Undo undo = keep(id);
    auto existing = manifestByID_.find(id);
    // Publishing again under an existing id keeps its first publishedAt, but the manifest is
    // rebuilt at version 1 and the built-in tags are cleared. Its data and actions are not
    // touched.
    std::optional<double> publishedAt =
        existing != manifestByID_.end() ? existing->second.publishedAt : clock_();
    storeWidget(id, std::move(html),
                WidgetManifest{
                    .id = id,
                    .name = name.value_or(id),
                    .refreshMs = refreshMs.value_or(kit::QuorlProtocol::defaultRefreshMs),
                    .htmlHash = {},
                    .version = 1,
                    .publishedAt = publishedAt,
                    .icon = {},
                    .builtInSlug = std::nullopt,
                    .builtInVersion = std::nullopt,
                },
                icon);
    // A failed save gives an empty id. No report is made on any path, and the active widget is not
    // changed.
    if (!commit(undo)) return {};
    return id;
}

// A widget's first version: the manifest (given its hash and icon here), a one-entry history, and its
// place at the end of the display order if it has none.
void HubStore::storeWidget(const std::string& id, std::string html, WidgetManifest manifest,
                           const std::optional<WidgetIcon>& icon) {
    // The hash is taken before the text is moved into the shared document.
    manifest.htmlHash = kit::QuorlCrypto::sha256Hex(html);
    // With no icon, takeIcon still drops any earlier PNG bytes for the id.
    manifest.icon = takeIcon(id, icon);
    Html shared = makeHtml(std::move(html));
    // The history is replaced, not extended, and holds only version 1.
    versionsByID_[id] = {StoredVersion{1, shared, manifest.htmlHash, clock_(), std::nullopt}};
    manifestByID_[id] = std::move(manifest);
    htmlByID_[id] = std::move(shared);
    currentVersionByID_[id] = 1;
    // An id already in the order keeps its place. A new id goes last.
    if (std::find(order_.begin(), order_.end(), id) == order_.end()) order_.push_back(id);
}

// The widget's content changed: stored, and when it is the active one the phone must load it again.
HubStore::Outcome<> HubStore::commitContentChange(const std::string& id, Undo& undo) {
    const bool active = activeWidgetId_ == id;
    // The counter moves before the save, so the file records it, and restore() takes it back if
    // the save fails.
    if (active) ++activeVersion_;
    if (auto stored = commit(undo); !stored) return stored;
    if (active) report(ControlMessage::reload(id));
    return kit::Empty{};
}

HubStore::Outcome<> HubStore::update(const std::string& id, std::string html, std::optional<WidgetIcon> icon,
                                     std::optional<std::string> note,
                                     std::optional<std::int64_t> builtInVersion) {
    std::lock_guard lock(mutex_);
    auto found = manifestByID_.find(id);
    if (found == manifestByID_.end()) return Refusal::notFound;
    WidgetManifest& manifest = found->second;
    Undo undo = keep(id);
    // The next number comes from the manifest, not the history. After a revert from 5 to 3,
    // manifest.version is still 5, so this update becomes version 6.
    std::int64_t version = manifest.version + 1;
    manifest.htmlHash = kit::QuorlCrypto::sha256Hex(html);
    // With no icon given, the current icon and its bytes stay. When an icon is given, takeIcon
    // replaces them.
    if (icon) manifest.icon = takeIcon(id, icon);
    if (builtInVersion) manifest.builtInVersion = builtInVersion;
    manifest.version = version;

    Html shared = makeHtml(std::move(html));
    auto& history = versionsByID_[id];
    history.push_back(StoredVersion{version, shared, manifest.htmlHash, clock_(), std::move(note)});
    // Only the newest kMaxVersions entries stay. With 20 already kept, the push makes 21 and the
    // oldest is erased.
    if (history.size() > kMaxVersions) history.erase(history.begin(), history.end() - kMaxVersions);
    htmlByID_[id] = std::move(shared);
    currentVersionByID_[id] = version;
    return commitContentChange(id, undo);
}

std::vector<kit::WidgetVersion> HubStore::versions(const std::string& id) const {
    std::lock_guard lock(mutex_);
    std::vector<kit::WidgetVersion> result;
    auto history = versionsByID_.find(id);
    if (history == versionsByID_.end()) return result;
    auto current = currentVersionByID_.find(id);
    // Entries are appended in rising version order, so walking backwards lists them newest first.
    for (auto entry = history->second.rbegin(); entry != history->second.rend(); ++entry) {
        bool isCurrent = current != currentVersionByID_.end() && current->second == entry->version;
        result.push_back({entry->version, entry->htmlHash, entry->updatedAt, entry->note, isCurrent});
    }
    return result;
}

HubStore::Outcome<> HubStore::revert(const std::string& id, std::int64_t version) {
    std::lock_guard lock(mutex_);
    auto manifest = manifestByID_.find(id);
    if (manifest == manifestByID_.end()) return Refusal::notFound;
    auto history = versionsByID_.find(id);
    if (history == versionsByID_.end()) return Refusal::notFound;
    const auto& entries = history->second;
    // Only versions still in the trimmed history can be restored. An older number gives notFound.
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const StoredVersion& stored) { return stored.version == version; });
    if (entry == entries.end()) return Refusal::notFound;
    Undo undo = keep(id);
    // The stored document is shared, not copied. The version number, icon and history stay as they
    // are; only the hash and the current version move.
    htmlByID_[id] = entry->html;
    manifest->second.htmlHash = entry->htmlHash;
    currentVersionByID_[id] = version;
    return commitContentChange(id, undo);
}

HubStore::Outcome<> HubStore::setIcon(const std::string& id, const WidgetIcon& icon) {
    std::lock_guard lock(mutex_);
    auto manifest = manifestByID_.find(id);
    if (manifest == manifestByID_.end()) return Refusal::notFound;
    Undo undo = keep(id);
    // An icon change is saved but not reported, and the active version does not count up.
    manifest->second.icon = takeIcon(id, icon);
    return commit(undo);
}

HubStore::Outcome<> HubStore::setActive(const std::string& id) {
    std::lock_guard lock(mutex_);
    // Activating the widget that is already active still counts the version up and reports it.
    if (!manifestByID_.contains(id)) return Refusal::notFound;
    Undo undo = keep(std::nullopt);
    activeWidgetId_ = id;
    ++activeVersion_;
    if (auto stored = commit(undo); !stored) return stored;
    report(ControlMessage::setActiveWidget(id));
    return kit::Empty{};
}

HubStore::Outcome<> HubStore::deleteWidget(const std::string& id) {
    std::lock_guard lock(mutex_);
    // For an unknown id every erase does nothing, but commit() still saves, so a failed write
    // gives notStored even then.
    Undo undo = keep(id);
    bool wasActive = activeWidgetId_ == id;
    htmlByID_.erase(id);
    manifestByID_.erase(id);
    dataByID_.erase(id);
    actionsByWidget_.erase(id);
    iconBytesByID_.erase(id);
    versionsByID_.erase(id);
    currentVersionByID_.erase(id);
    std::erase(order_, id);
    if (wasActive) {
        // The next active widget is chosen by name alone, names compared as Unicode text (code point
        // order of the composed form: case-sensitive, upper case first); among equal names the smaller
        // id wins.
        auto next =
            std::min_element(manifestByID_.begin(), manifestByID_.end(), [](const auto& a, const auto& b) {
                return kit::CanonicalText::less(a.second.name, b.second.name);
            });
        // When no widget is left, there is no active widget. The version still counts up, but
        // nothing is reported below.
        activeWidgetId_ = next == manifestByID_.end() ? std::nullopt : std::optional(next->first);
        ++activeVersion_;
    }
    if (auto stored = commit(undo); !stored) return stored;
    // The id's data entry is gone, so "data.json" is scheduled for a rewrite without it.
    if (dataWriter_) dataWriter_->touch();
    if (wasActive && activeWidgetId_) report(ControlMessage::setActiveWidget(*activeWidgetId_));
    return kit::Empty{};
}

HubStore::Outcome<> HubStore::registerAction(const std::string& widgetId, kit::ActionDefinition action) {
    std::lock_guard lock(mutex_);
    if (!manifestByID_.contains(widgetId)) return Refusal::notFound;
    Undo undo = keep(widgetId);
    // The id is copied before the definition is moved into the table. A second registration with
    // the same id replaces the first.
    std::string actionId = action.actionId;
    actionsByWidget_[widgetId][actionId] = std::move(action);
    return commit(undo);
}

HubStore::Outcome<> HubStore::adoptBuiltIn(const std::string& name, const std::string& slug,
                                           std::int64_t version) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, manifest] : manifestByID_) {
        // A slug that any widget already carries refuses, whatever that widget's name.
        if (manifest.builtInSlug == slug) return Refusal::notFound;
    }
    // The widgets are walked in display order, so of two untagged widgets with the same name, the
    // one shown first adopts the slug.
    for (const auto& id : order_) {
        auto manifest = manifestByID_.find(id);
        if (manifest == manifestByID_.end()) continue;
        if (!kit::CanonicalText::equal(manifest->second.name, name) || manifest->second.builtInSlug) continue;
        Undo undo = keep(id);
        manifest->second.builtInSlug = slug;
        manifest->second.builtInVersion = version;
        return commit(undo);
    }
    return Refusal::notFound;
}

HubStore::Outcome<> HubStore::setActions(const std::string& widgetId,
                                         std::vector<kit::ActionDefinition> actions) {
    std::lock_guard lock(mutex_);
    if (!manifestByID_.contains(widgetId)) return Refusal::notFound;
    Undo undo = keep(widgetId);
    // The whole table is replaced. An empty list leaves an empty table under the widget, not a
    // missing one.
    ActionTable table;
    for (auto& action : actions) {
        std::string actionId = action.actionId;
        table[actionId] = std::move(action);
    }
    actionsByWidget_[widgetId] = std::move(table);
    return commit(undo);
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

std::pair<kit::ListWidgetsResult, std::uint64_t> HubStore::listAtRevision() const {
    std::lock_guard lock(mutex_);
    kit::ListWidgetsResult result;
    for (const auto& id : order_) {
        auto manifest = manifestByID_.find(id);
        if (manifest != manifestByID_.end()) result.widgets.push_back(manifest->second);
    }
    result.activeWidgetId = activeWidgetId_;
    // The revision is read under the same lock as the list, so the pair describes one state.
    return {std::move(result), revision()};
}

kit::ListWidgetsResult HubStore::list() const {
    return listAtRevision().first;
}

std::size_t HubStore::widgetCount() const {
    std::lock_guard lock(mutex_);
    return manifestByID_.size();
}

HubStore::Outcome<> HubStore::setOrder(const std::vector<std::string>& ids) {
    std::lock_guard lock(mutex_);
    Undo undo = keep(std::nullopt);
    std::vector<std::string> order;
    auto take = [&](const std::string& id) {
        // Ids that name no widget are dropped, and a repeat keeps its first place. For example,
        // order [a, b, c] with ids [c, x, c] becomes [c, a, b].
        if (manifestByID_.contains(id) && std::find(order.begin(), order.end(), id) == order.end()) {
            order.push_back(id);
        }
    };
    for (const auto& id : ids) take(id);
    for (const auto& id : order_) take(id);
    // The order changes the saved file, so it goes through commit() and can be undone.
    order_ = std::move(order);
    return commit(undo);
}

kit::ActiveWidget HubStore::active() const {
    std::lock_guard lock(mutex_);
    return {activeWidgetId_, activeVersion_};
}

void HubStore::withActiveWidgetId(const std::function<void(const std::optional<std::string>&)>& use) const {
    std::lock_guard lock(mutex_);
    // `use` runs while the lock is held, so it must not call back into the store.
    use(activeWidgetId_);
}

DataEnvelope HubStore::pushData(const std::string& widgetId, kit::JSONValue data, double ts) {
    // The envelope is built and encoded before the lock is taken, so encoding does not hold up
    // other operations. A failed encoding counts as 0 bytes.
    auto envelope = std::make_shared<const DataEnvelope>(DataEnvelope{widgetId, std::move(data), ts});
    auto encoded = envelope->data.encoded();
    const std::size_t bytes = encoded ? encoded->size() : 0;
    std::lock_guard lock(mutex_);
    // Each push replaces the id's entry and takes the next sequence number, which records push
    // order for boundUnknownData.
    dataByID_[widgetId] = LiveData{envelope, bytes, ++dataSequence_};
    // The bound is checked only when the pushed id names no widget, because only such pushes can
    // push the total past it.
    if (!manifestByID_.contains(widgetId)) boundUnknownData();
    if (dataWriter_) dataWriter_->touch();
    if (onDataChange_) onDataChange_(widgetId, *envelope);
    // Returns a copy. The stored envelope stays shared with the writer.
    return *envelope;
}

void HubStore::flushData() {
    // Called without the lock, so pushes can go on while the writer catches up.
    if (dataWriter_) dataWriter_->flush();
}

// Data of ids that name no widget, newest push first, is kept while it stays within both bounds; the
// rest goes. The newest is always kept (a push is smaller than the total bound).
void HubStore::boundUnknownData() {
    std::vector<std::pair<std::uint64_t, std::string>> unknown;
    std::size_t total = 0;
    for (const auto& [id, live] : dataByID_) {
        if (manifestByID_.contains(id)) continue;
        unknown.emplace_back(live.sequence, id);
        total += live.bytes;
    }
    // Nothing is dropped while both the id count and the byte total are within their bounds.
    if (unknown.size() <= kMaxUnknownDataIds && total <= kMaxUnknownDataBytes) return;
    // Sorting by sequence, largest first, puts the newest push first.
    std::sort(unknown.begin(), unknown.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Dropping the oldest first until the rest fits keeps the longest run of newest entries that fits.
    std::size_t kept = 0;
    std::size_t keptBytes = 0;
    bool full = false;
    for (const auto& [sequence, id] : unknown) {
        // Each id came from dataByID_ and only the current one is erased in its own turn, so at()
        // finds it.
        const std::size_t bytes = dataByID_.at(id).bytes;
        // Once full is set it stays set, so older entries go even when they would fit. With an 8
        // MiB bound and pushes of 5, 4 and 1 MiB, newest first, the 4 MiB entry would make 9 MiB:
        // it and the 1 MiB entry are both dropped. kept > 0 ensures the newest entry is kept.
        full = full || (kept > 0 && (kept == kMaxUnknownDataIds || keptBytes + bytes > kMaxUnknownDataBytes));
        if (full) {
            dataByID_.erase(id);
        } else {
            ++kept;
            keptBytes += bytes;
        }
    }
}

std::optional<std::string> HubStore::html(const std::string& id) const {
    Html shared = sharedHtml(id);
    // The copy is made after the lock is released. The shared document never changes, so copying
    // it needs no lock.
    if (!shared) return std::nullopt;
    return *shared;
}

HubStore::Html HubStore::sharedHtml(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto found = htmlByID_.find(id);
    // Null when no widget has the id.
    return found == htmlByID_.end() ? nullptr : found->second;
}

std::optional<DataEnvelope> HubStore::data(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto found = dataByID_.find(id);
    if (found == dataByID_.end()) return std::nullopt;
    // Copies the envelope out, so the caller's value does not change with later pushes.
    return *found->second.envelope;
}

std::optional<std::string> HubStore::iconPNG(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto found = iconBytesByID_.find(id);
    if (found == iconBytesByID_.end()) return std::nullopt;
    // A copy of the raw bytes, present only for PNG icons that decoded.
    return found->second;
}

}  // namespace quorl::server
