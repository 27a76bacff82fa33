// The hub's widget database: HTML, manifests, version histories, icons, live data and action tables,
// kept in memory and written to "widgets.json" and "data.json" in its folder.
//
// Threading: one mutex is held for the whole of every public operation, so each is atomic with respect
// to every other; file writes and change reports happen inside. The change callbacks therefore run
// under the store's lock, with the change already made: they must only hand the value on (a broadcaster
// that enqueues is fine) and never call back into the store, which would deadlock. Because they run in
// the order of the changes, the reports reach their receiver in that order.
//
// A change to the widgets is acknowledged only once "widgets.json" holds it: when the file cannot be
// written, the change is undone in memory too, nothing is reported, and the operation says notStored.
//
// Live data is kept in memory and written to "data.json" on a thread of the store's own, which
// coalesces bursts (the newest state wins); a push never waits for the disk. flushData() and the
// destructor write what is pending. Data for ids that name no widget is kept too, but at most
// kMaxUnknownDataIds of them and kMaxUnknownDataBytes in all (the least recently pushed go first).
//
// The state files are read only when they are regular files (not links) within kMaxWidgetsFileBytes and
// kMaxDataFileBytes; "widgets.json" that cannot be used is set aside and logged, and so is one holding a
// version that could not be counted up (negative, or the largest 64-bit value).
//
// The store checks only whether a widget exists; sizes, authentication and the choice of data time
// stamps belong to its callers. It keeps action definitions but never runs them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorlKit/Json/JSONValue.h"
#include "QuorlKit/Json/Result.h"
#include "QuorlKit/Models/Action.h"
#include "QuorlKit/Models/ControlMessage.h"
#include "QuorlKit/Models/DataEnvelope.h"
#include "QuorlKit/Models/MCPToolDTOs.h"
#include "QuorlKit/Models/WidgetIcon.h"
#include "QuorlKit/Models/WidgetManifest.h"
#include "QuorlKit/Models/WidgetVersion.h"
#include "QuorlKit/Net/Empty.h"
#include "QuorlServer/LatestFileWriter.h"

namespace quorl::server {

class HubStore {
  public:
    // A widget's document, never changed once made: the current state, its history entry, a snapshot
    // being saved and an answer being written all share the one copy. Never null.
    using Html = std::shared_ptr<const std::string>;
    static Html makeHtml(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

    // One entry of a widget's version history.
    struct StoredVersion {
        std::int64_t version = 0;
        Html html;  // the whole document of that version
        std::string htmlHash;
        double updatedAt = 0;  // seconds since 1970
        std::optional<std::string> note;

        friend bool operator==(const StoredVersion& a, const StoredVersion& b) {
            return a.version == b.version && *a.html == *b.html && a.htmlHash == b.htmlHash &&
                   a.updatedAt == b.updatedAt && a.note == b.note;
        }
    };

    // One widget in "widgets.json".
    struct StoredWidget {
        kit::WidgetManifest manifest;
        Html html;
        std::optional<std::string> iconPNG;  // raw PNG bytes; base64 in the file
        std::optional<std::vector<StoredVersion>> versions;

        friend bool operator==(const StoredWidget& a, const StoredWidget& b) {
            return a.manifest == b.manifest && *a.html == *b.html && a.iconPNG == b.iconPNG &&
                   a.versions == b.versions;
        }
    };

    using ActionTable = std::map<std::string, kit::ActionDefinition>;

    // The whole of "widgets.json".
    struct Snapshot {
        std::optional<std::string> activeWidgetId;
        std::int64_t activeVersion = 0;
        std::vector<StoredWidget> widgets;
        std::optional<std::map<std::string, kit::DataEnvelope>> data;  // read as a fallback, never written
        std::optional<std::map<std::string, ActionTable>> actions;
        std::optional<std::vector<std::string>> order;
        std::optional<std::map<std::string, std::int64_t>> current;

        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // Why a change was not made: the widget (or version) does not exist, the widget limit is reached,
    // or "widgets.json" could not be written (the change was then undone).
    enum class Refusal { notFound, limitReached, notStored };
    template <class T = kit::Empty>
    using Outcome = kit::Result<T, Refusal>;

    using Clock = std::function<double()>;  // seconds since 1970
    using ChangeHandler = std::function<void(const kit::ControlMessage&)>;
    using DataChangeHandler = std::function<void(const std::string& widgetId, const kit::DataEnvelope&)>;

    static constexpr std::size_t kMaxVersions = 20;
    static constexpr std::size_t kMaxUnknownDataIds = 64;
    static constexpr std::size_t kMaxUnknownDataBytes = 8 * 1'048'576;  // encoded data, all ids together
    // Nine widgets, each with its HTML and a full history of 512 KiB documents, every character
    // escaped in two (a quote or backslash), and their icons, with margin.
    static constexpr std::size_t kMaxWidgetsFileBytes = 256 * 1'048'576;
    // Nine widgets' and the unknown ids' data at the largest push (1 MiB), with room to spare.
    static constexpr std::size_t kMaxDataFileBytes = 32 * 1'048'576;
    static constexpr std::string_view kWidgetsFileName = "widgets.json";
    static constexpr std::string_view kDataFileName = "data.json";

    static double systemClock();

    // Loads both files from `directory`; without a folder the store lives in memory only. Never writes,
    // except that a "widgets.json" that cannot be used is renamed aside (see README.md).
    explicit HubStore(std::optional<std::filesystem::path> directory, Clock clock = systemClock);
    // Writes the pending live data, then stops the writer.
    ~HubStore();
    HubStore(const HubStore&) = delete;
    HubStore& operator=(const HubStore&) = delete;

    void setOnChange(ChangeHandler handler);
    void setOnDataChange(DataChangeHandler handler);

    // A new widget (random id, version 1) that becomes the active one. Returns its id, or an empty
    // text when "widgets.json" could not be written and nothing was published.
    std::string publish(std::string name, std::string html, std::optional<std::int64_t> refreshMs = {},
                        std::optional<kit::WidgetIcon> icon = {}, std::optional<std::string> builtInSlug = {},
                        std::optional<std::int64_t> builtInVersion = {});
    // publish() unless more than `maxExisting` widgets are stored (limitReached), checked and done in
    // one turn, so concurrent callers cannot pass the limit together.
    Outcome<std::string> publishIfCountAtMost(std::size_t maxExisting, std::string name, std::string html,
                                              std::optional<std::int64_t> refreshMs = {},
                                              std::optional<kit::WidgetIcon> icon = {},
                                              std::optional<std::string> builtInSlug = {},
                                              std::optional<std::int64_t> builtInVersion = {});
    // Stores a widget under the caller's id with a fresh one-entry history; the active widget stays.
    // Returns the id, or an empty text when nothing was stored.
    std::string publishWithId(std::string id, std::string html, std::optional<std::string> name = {},
                              std::optional<std::int64_t> refreshMs = {},
                              std::optional<kit::WidgetIcon> icon = {});
    Outcome<> update(const std::string& id, std::string html, std::optional<kit::WidgetIcon> icon = {},
                     std::optional<std::string> note = {}, std::optional<std::int64_t> builtInVersion = {});
    std::vector<kit::WidgetVersion> versions(const std::string& id) const;  // newest first
    Outcome<> revert(const std::string& id, std::int64_t version);
    Outcome<> setIcon(const std::string& id, const kit::WidgetIcon& icon);
    Outcome<> setActive(const std::string& id);
    // Deleting an id that names no widget changes nothing and succeeds.
    Outcome<> deleteWidget(const std::string& id);
    Outcome<> registerAction(const std::string& widgetId, kit::ActionDefinition action);
    // notFound also when a widget already carries the slug, or none untagged has the name.
    Outcome<> adoptBuiltIn(const std::string& name, const std::string& slug, std::int64_t version);
    // A repeated action id keeps its last definition.
    Outcome<> setActions(const std::string& widgetId, std::vector<kit::ActionDefinition> actions);
    std::optional<kit::ActionDefinition> action(const std::string& widgetId,
                                                const std::string& actionId) const;
    kit::ListWidgetsResult list() const;  // manifests in display order, and the active widget id
    // Counts the changes of what widgets.json holds, list() included: an answer made from list() at one
    // revision is current as long as revision() still returns it. Lock-free.
    std::uint64_t revision() const { return revision_.load(std::memory_order_acquire); }
    // list() and the revision it shows, taken in one turn.
    std::pair<kit::ListWidgetsResult, std::uint64_t> listAtRevision() const;
    std::size_t widgetCount() const;
    // Known ids first, in the given order (a repeated id keeps its first place), then the rest as before.
    Outcome<> setOrder(const std::vector<std::string>& ids);
    kit::ActiveWidget active() const;
    // Hands the active widget id to `use` under the store's lock: no change of the active widget (whose
    // report runs under the same lock) can come between the read and what `use` does with it.
    void withActiveWidgetId(const std::function<void(const std::optional<std::string>&)>& use) const;
    // Keeps the data, reports it, and has "data.json" written soon. An id need not name a widget.
    kit::DataEnvelope pushData(const std::string& widgetId, kit::JSONValue data, double ts);
    // Returns once "data.json" holds every push made before the call (or its write failed).
    void flushData();
    std::optional<std::string> html(const std::string& id) const;
    // The same document without a copy (null when there is no such widget), for answers written as is.
    Html sharedHtml(const std::string& id) const;
    std::optional<kit::DataEnvelope> data(const std::string& id) const;
    std::optional<std::string> iconPNG(const std::string& id) const;  // raw PNG bytes

  private:
    // What a change may touch, kept so that a change whose save fails can be undone: one widget's
    // entries (absent ones are absent again afterwards) and the store-wide order and activation.
    // One id's live data: shared, so the writer copies a pointer under the lock, not the data; its
    // encoded size and the order of pushes, for the bound on ids that name no widget.
    struct LiveData {
        std::shared_ptr<const kit::DataEnvelope> envelope;
        std::size_t bytes = 0;
        std::uint64_t sequence = 0;
    };

    struct Undo {
        struct Widget {
            std::string id;
            std::optional<Html> html;
            std::optional<kit::WidgetManifest> manifest;
            std::optional<LiveData> data;
            std::optional<ActionTable> actions;
            std::optional<std::string> iconBytes;
            std::optional<std::vector<StoredVersion>> versions;
            std::optional<std::int64_t> currentVersion;
        };
        std::optional<Widget> widget;
        std::vector<std::string> order;
        std::optional<std::string> activeWidgetId;
        std::int64_t activeVersion = 0;
    };

    Outcome<std::string> publishLocked(std::string name, std::string html,
                                       std::optional<std::int64_t> refreshMs,
                                       std::optional<kit::WidgetIcon> icon,
                                       std::optional<std::string> builtInSlug,
                                       std::optional<std::int64_t> builtInVersion);
    std::optional<kit::WidgetIcon> takeIcon(const std::string& id,
                                            const std::optional<kit::WidgetIcon>& icon);
    void report(const kit::ControlMessage& message);
    void storeWidget(const std::string& id, std::string html, kit::WidgetManifest manifest,
                     const std::optional<kit::WidgetIcon>& icon);
    Outcome<> commitContentChange(const std::string& id, Undo& undo);
    Undo keep(std::optional<std::string> id) const;
    void restore(Undo undo);
    // Saves "widgets.json"; when that fails, restores `undo` and answers notStored.
    Outcome<> commit(Undo& undo);

    // Files (HubStoreFiles.cpp).
    void load(const std::filesystem::path& directory);
    void restore(Snapshot snapshot);
    void loadData(std::optional<std::map<std::string, kit::DataEnvelope>> fallback);
    void rebuildOrder(const std::vector<std::string>& storedOrder);
    bool save();
    std::optional<std::string> encodeData() const;
    void boundUnknownData();

    mutable std::mutex mutex_;
    Clock clock_;
    std::map<std::string, Html> htmlByID_;
    std::map<std::string, kit::WidgetManifest> manifestByID_;
    std::map<std::string, LiveData> dataByID_;
    std::uint64_t dataSequence_ = 0;
    std::map<std::string, ActionTable> actionsByWidget_;
    std::map<std::string, std::string> iconBytesByID_;
    std::map<std::string, std::vector<StoredVersion>> versionsByID_;
    std::map<std::string, std::int64_t> currentVersionByID_;
    std::vector<std::string> order_;
    std::optional<std::string> activeWidgetId_;
    std::int64_t activeVersion_ = 0;
    std::optional<std::filesystem::path> fileURL_;
    std::optional<std::filesystem::path> dataURL_;
    ChangeHandler onChange_;
    DataChangeHandler onDataChange_;
    std::atomic<std::uint64_t> revision_{0};  // moved on by save(), with every change
    // Last: stopped first, while what it reads is still there.
    std::unique_ptr<LatestFileWriter> dataWriter_;
};

}  // namespace quorl::server

namespace quorl::kit {

template <>
struct JsonCodec<server::HubStore::StoredVersion> {
    static server::HubStore::StoredVersion read(const JsonIn& in);
    static OrderedJson write(const server::HubStore::StoredVersion& value);
};

template <>
struct JsonCodec<server::HubStore::StoredWidget> {
    static server::HubStore::StoredWidget read(const JsonIn& in);
    static OrderedJson write(const server::HubStore::StoredWidget& value);
};

template <>
struct JsonCodec<server::HubStore::Snapshot> {
    static server::HubStore::Snapshot read(const JsonIn& in);
    static OrderedJson write(const server::HubStore::Snapshot& value);
};

}  // namespace quorl::kit
