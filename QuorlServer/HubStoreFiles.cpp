// The store's two files: their JSON forms, the writing, and the loading at construction.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "Platform/Files/AtomicFile.h"
#include "QuorlServer/Base64.h"
#include "QuorlServer/HubStore.h"
#include "QuorlServer/Log.h"
#include "QuorlServer/StateFile.h"

namespace quorl::server {

using files::AtomicFile;
using kit::DataEnvelope;
using kit::WidgetManifest;

namespace {

constexpr std::string_view kLogCategory = "store";

using DataMap = std::map<std::string, DataEnvelope>;

}  // namespace

namespace {

// A version at the largest value could not be counted up on the next change.
bool hasExhaustedVersion(const HubStore::Snapshot& snapshot) {
    constexpr auto kLast = std::numeric_limits<std::int64_t>::max();
    if (snapshot.activeVersion == kLast) return true;
    for (const auto& widget : snapshot.widgets) {
        if (widget.manifest.version == kLast) return true;
        for (const auto& version : widget.versions.value_or(std::vector<HubStore::StoredVersion>{})) {
            if (version.version == kLast) return true;
        }
    }
    return false;
}

}  // namespace

void HubStore::load(const std::filesystem::path& directory) {
    fileURL_ = directory / kWidgetsFileName;
    dataURL_ = directory / kDataFileName;

    std::optional<DataMap> olderData;
    std::string problem;
    auto bytes = StateFile::read(*fileURL_, kMaxWidgetsFileBytes);
    if (!bytes) {
        problem = bytes.error();
    } else if (*bytes) {
        auto snapshot = kit::decode<Snapshot>(**bytes);
        if (!snapshot) {
            problem = snapshot.error().description();
        } else if (hasExhaustedVersion(*snapshot)) {
            problem = "a version at the largest value";
        } else {
            olderData = std::move(snapshot->data);
            restore(std::move(*snapshot));
        }
    }
    if (problem.empty()) {
        loadData(std::move(olderData));
        return;
    }
    // The live data belongs to the widgets set aside: it is not read either.
    double now = clock_();
    auto unixTime =
        std::isfinite(now) ? static_cast<std::int64_t>(std::floor(now)) : std::int64_t{std::time(nullptr)};
    StateFile::setAside(*fileURL_, unixTime, kLogCategory, problem, "starting with no widgets");
}

void HubStore::restore(Snapshot snapshot) {
    const double now = clock_();
    for (std::size_t i = 0; i < snapshot.widgets.size(); ++i) {
        StoredWidget& widget = snapshot.widgets[i];
        WidgetManifest& manifest = widget.manifest;
        // Among widgets written without a time, one further down the array counts as older.
        if (!manifest.publishedAt) manifest.publishedAt = now - static_cast<double>(i);
        const std::string id = manifest.id;
        if (widget.versions && !widget.versions->empty()) {
            // The file holds the current document again in its history entry; keep one copy.
            for (StoredVersion& entry : *widget.versions) {
                if (*entry.html == *widget.html) entry.html = widget.html;
            }
            versionsByID_[id] = std::move(*widget.versions);
        } else {
            versionsByID_[id] = {StoredVersion{manifest.version, widget.html, manifest.htmlHash,
                                               *manifest.publishedAt, std::nullopt}};
        }
        if (widget.iconPNG) iconBytesByID_[id] = std::move(*widget.iconPNG);
        htmlByID_[id] = std::move(widget.html);
        manifestByID_[id] = std::move(manifest);
    }
    for (const auto& [id, version] : snapshot.current.value_or(std::map<std::string, std::int64_t>{})) {
        if (manifestByID_.contains(id)) currentVersionByID_[id] = version;
    }
    for (const auto& [id, history] : versionsByID_) {
        if (currentVersionByID_.contains(id)) continue;
        auto newest = std::max_element(history.begin(), history.end(),
                                       [](const auto& a, const auto& b) { return a.version < b.version; });
        currentVersionByID_[id] = newest->version;
    }
    rebuildOrder(snapshot.order.value_or(std::vector<std::string>{}));
    actionsByWidget_ = std::move(snapshot.actions).value_or(std::map<std::string, ActionTable>{});
    activeWidgetId_ = std::move(snapshot.activeWidgetId);
    activeVersion_ = snapshot.activeVersion;
}

// Live data from "data.json", else from the older "data" member of "widgets.json". A data file that
// cannot be used is only logged: the next push replaces it. Entries count as pushed in the order of
// their times, for the bound on ids that name no widget.
void HubStore::loadData(std::optional<DataMap> fallback) {
    std::optional<DataMap> data;
    auto bytes = StateFile::read(*dataURL_, kMaxDataFileBytes);
    if (!bytes) {
        Log::warning(kLogCategory, "data.json not read: " + bytes.error());
    } else if (*bytes) {
        auto decoded = kit::decode<DataMap>(**bytes);
        if (decoded) {
            data = std::move(*decoded);
        } else {
            Log::warning(kLogCategory, "data.json not read: " + decoded.error().description());
        }
    }
    if (!data) data = std::move(fallback);
    if (!data) return;
    std::vector<DataMap::value_type*> byTime;
    for (auto& entry : *data) byTime.push_back(&entry);
    std::stable_sort(byTime.begin(), byTime.end(),
                     [](const auto* a, const auto* b) { return a->second.ts < b->second.ts; });
    for (auto* entry : byTime) {
        auto encoded = entry->second.data.encoded();
        dataByID_[entry->first] = LiveData{std::make_shared<const DataEnvelope>(std::move(entry->second)),
                                           encoded ? encoded->size() : 0, ++dataSequence_};
    }
    boundUnknownData();
}

// The stored order's known ids (each once), then the widgets it does not name, oldest first.
void HubStore::rebuildOrder(const std::vector<std::string>& storedOrder) {
    order_.clear();
    for (const auto& id : storedOrder) {
        if (manifestByID_.contains(id) && std::find(order_.begin(), order_.end(), id) == order_.end()) {
            order_.push_back(id);
        }
    }
    std::vector<const WidgetManifest*> rest;
    for (const auto& [id, manifest] : manifestByID_) {
        if (std::find(order_.begin(), order_.end(), id) == order_.end()) rest.push_back(&manifest);
    }
    std::stable_sort(rest.begin(), rest.end(), [](const WidgetManifest* a, const WidgetManifest* b) {
        return a->publishedAt.value_or(0) < b->publishedAt.value_or(0);
    });
    for (const WidgetManifest* manifest : rest) order_.push_back(manifest->id);
}

bool HubStore::save() {
    // Every change saves, also in a store without a folder: answers cached before it are stale once
    // this returns (also when a change that could not be stored is undone after it). Moving on only then
    // lets readers keep the previous answer while the file is written.
    struct MoveOn {
        std::atomic<std::uint64_t>& revision;
        ~MoveOn() { revision.fetch_add(1, std::memory_order_acq_rel); }
    } moveOn{revision_};
    if (!fileURL_) return true;
    Snapshot snapshot{activeWidgetId_, activeVersion_,     {}, std::nullopt, actionsByWidget_,
                      order_,          currentVersionByID_};
    snapshot.widgets.reserve(manifestByID_.size());
    for (const auto& [id, manifest] : manifestByID_) {
        StoredWidget& widget = snapshot.widgets.emplace_back(StoredWidget{manifest, {}, {}, {}});
        if (auto html = htmlByID_.find(id); html != htmlByID_.end()) widget.html = html->second;
        if (auto icon = iconBytesByID_.find(id); icon != iconBytesByID_.end()) widget.iconPNG = icon->second;
        if (auto history = versionsByID_.find(id); history != versionsByID_.end())
            widget.versions = history->second;
    }
    // A value that cannot be written (a non-finite time) leaves the previous file in place, and the
    // change that made it is undone.
    auto bytes = kit::encode(snapshot);
    if (!bytes) {
        Log::error(kLogCategory, "widgets.json not written: " + bytes.error().description());
        return false;
    }
    if (auto error = AtomicFile::write(*fileURL_, *bytes, AtomicFile::Sync::durable)) {
        Log::warning(kLogCategory, "widgets.json not written: " + error.message());
        return false;
    }
    return true;
}

// Runs on the data writer's thread: only the pointers are copied under the lock.
std::optional<std::string> HubStore::encodeData() const {
    std::vector<std::pair<std::string, std::shared_ptr<const DataEnvelope>>> entries;
    {
        std::lock_guard lock(mutex_);
        entries.reserve(dataByID_.size());
        for (const auto& [id, live] : dataByID_) entries.emplace_back(id, live.envelope);
    }
    kit::OrderedJson file = kit::OrderedJson::object();
    for (const auto& [id, envelope] : entries) {
        auto json = kit::encodeJson(*envelope);
        // A value that cannot be written (a non-finite time) leaves the previous file in place.
        if (!json) return std::nullopt;
        file[id] = std::move(*json);
    }
    auto bytes = kit::dumpJson(file);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace quorl::server

namespace quorl::kit {

using server::HubStore;

HubStore::StoredVersion JsonCodec<HubStore::StoredVersion>::read(const JsonIn& in) {
    return {
        .version = in.required<std::int64_t>("version"),
        .html = HubStore::makeHtml(in.required<std::string>("html")),
        .htmlHash = in.required<std::string>("htmlHash"),
        .updatedAt = in.required<double>("updatedAt"),
        .note = in.optional<std::string>("note"),
    };
}

OrderedJson JsonCodec<HubStore::StoredVersion>::write(const HubStore::StoredVersion& value) {
    return JsonObjectOut()
        .put("version", value.version)
        .put("html", *value.html)
        .put("htmlHash", value.htmlHash)
        .put("updatedAt", value.updatedAt)
        .putOptional("note", value.note)
        .take();
}

HubStore::StoredWidget JsonCodec<HubStore::StoredWidget>::read(const JsonIn& in) {
    HubStore::StoredWidget widget{
        .manifest = in.required<WidgetManifest>("manifest"),
        .html = HubStore::makeHtml(in.required<std::string>("html")),
        .iconPNG = in.optional<std::string>("iconPNG"),
        .versions = in.optional<std::vector<HubStore::StoredVersion>>("versions"),
    };
    if (widget.iconPNG) {
        widget.iconPNG = server::Base64::decode(*widget.iconPNG);
        if (!widget.iconPNG) {
            throw DecodeFailure{DecodeError{DecodeError::Kind::dataCorrupted, joinPath(in.path(), "iconPNG"),
                                            "not standard base64"}};
        }
    }
    return widget;
}

OrderedJson JsonCodec<HubStore::StoredWidget>::write(const HubStore::StoredWidget& value) {
    std::optional<std::string> iconPNG;
    if (value.iconPNG) iconPNG = server::Base64::encode(*value.iconPNG);
    return JsonObjectOut()
        .put("manifest", value.manifest)
        .put("html", *value.html)
        .putOptional("iconPNG", iconPNG)
        .putOptional("versions", value.versions)
        .take();
}

HubStore::Snapshot JsonCodec<HubStore::Snapshot>::read(const JsonIn& in) {
    return {
        .activeWidgetId = in.optional<std::string>("activeWidgetId"),
        .activeVersion = in.required<std::int64_t>("activeVersion"),
        .widgets = in.required<std::vector<HubStore::StoredWidget>>("widgets"),
        .data = in.optional<std::map<std::string, DataEnvelope>>("data"),
        .actions = in.optional<std::map<std::string, HubStore::ActionTable>>("actions"),
        .order = in.optional<std::vector<std::string>>("order"),
        .current = in.optional<std::map<std::string, std::int64_t>>("current"),
    };
}

OrderedJson JsonCodec<HubStore::Snapshot>::write(const HubStore::Snapshot& value) {
    return JsonObjectOut()
        .putOptional("activeWidgetId", value.activeWidgetId)
        .put("activeVersion", value.activeVersion)
        .put("widgets", value.widgets)
        .putOptional("data", value.data)
        .putOptional("actions", value.actions)
        .putOptional("order", value.order)
        .putOptional("current", value.current)
        .take();
}

}  // namespace quorl::kit
