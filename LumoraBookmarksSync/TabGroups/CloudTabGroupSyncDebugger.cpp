/*
 * Turns the sync coordinator's notifications into a capped history of sync runs, kept in memory
 * and, if asked, in a property list file. A begin notification opens an event in one of two slots,
 * sync up or sync down; batches, zone fetches and records then hang below it as child events. The
 * matching finish stamps the end date, moves the event to the history and rewrites the file.
 * Details that arrive while their slot is empty are dropped, so nothing is recorded outside a
 * begin and its finish. A new debugger starts with the history read back from the file.
 */
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncDebugger.h"

#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using outside::log::Pub;

namespace {

// The file holds at most 20 events of a few hundred records each.
constexpr std::size_t kMaximumFileBytes = 64u << 20;

// Runs pass true for dated and get their begin date here. Child events such as batches, zone
// fetches and records pass false and carry no begin date of their own.
std::shared_ptr<CloudTabGroupSyncEvent> debuggerEvent(std::string title, std::string symbolName, bool dated) {
    auto event = std::make_shared<CloudTabGroupSyncEvent>();
    event->setTitle(std::move(title));
    event->setSymbolName(std::move(symbolName));
    if (dated) event->setBeginDate(outside::dispatch::wallNow());
    return event;
}

// Strings are taken as they are, so that they don't pick up whatever form the debug description
// gives them; other kinds of value have only that description.
std::string debuggerValueText(const outside::Value& value) {
    if (const auto* text = value.asString()) return *text;
    return value.debugDescription();
}

}  // namespace

// Decided on the first call and kept for the life of the process: a default changed later counts
// from the next launch. The default is read only on an internal install.
bool CloudTabGroupSyncDebugger::isEnabled() {
    static const bool enabled = KRTFeatureAvailability::isInternalInstall() && lumora_browserDefaults()->boolForKey("TabGroupSyncDebuggerEnabled");
    return enabled;
}

std::filesystem::path CloudTabGroupSyncDebugger::defaultDirectory() { return QNLumoraContainerPath(); }

// Loads the earlier history even when persists is false, since that flag only holds back writing.
// If the file can't be read or decoded, the history starts empty and the debugger still works.
CloudTabGroupSyncDebugger::CloudTabGroupSyncDebugger(std::filesystem::path directory, bool persists)
    : directory_(std::move(directory)), persists_(persists) {
    auto data = outside::readFile(fileURL(), kMaximumFileBytes);
    if (!data.ok()) {
        lumora_tabGroupsLog().error("Error reading sync events plist data: {}", {Pub(data.error().localizedDescription())});
        return;
    }
    auto plist = outside::plist::decode(*data);
    // The order matters: the array is asked for only once decoding has succeeded. The reason
    // logged below tells a failed decode from a valid list whose root has another type.
    if (!plist.ok() || !plist->asArray()) {
        const std::string reason = plist.ok() ? std::string("the root is not an array") : plist.error().localizedDescription();
        lumora_tabGroupsLog().error("Error serializing sync events plist data: {}", {Pub(reason)});
        return;
    }
    // An entry that isn't a dictionary is skipped by itself and the others still load, in file
    // order, which is oldest first.
    for (const auto& entry : *plist->asArray()) {
        if (const auto* dictionary = entry.asDictionary()) events_.push_back(std::make_shared<CloudTabGroupSyncEvent>(*dictionary));
    }
}

// Trimming comes before writing, so the file gets the same list as memory. With the history full,
// a new event goes in at the back and the one at the front, the oldest, is removed. A null event
// changes nothing and causes no write.
void CloudTabGroupSyncDebugger::appendEvent(std::shared_ptr<CloudTabGroupSyncEvent> event) {
    if (!event) return;
    events_.push_back(std::move(event));
    if (events_.size() > kMaximumEvents) events_.erase(events_.begin());
    persistEvents();
}

// Writes the whole history each time, not just the new event. A failure is silent and leaves the
// history in memory as it was, so the next appended event tries again with everything.
void CloudTabGroupSyncDebugger::persistEvents() const {
    if (!persists_) return;
    outside::Value::Array dictionaries;
    dictionaries.reserve(events_.size());
    for (const auto& event : events_) dictionaries.emplace_back(event->dictionaryRepresentation());
    // Encoded before the disk is touched: if this fails, the existing file stays as it is.
    auto data = outside::plist::encode(outside::Value(std::move(dictionaries)), outside::plist::Format::Binary);
    if (!data.ok()) return;
    // Private to the user, and never seen half written.
    if (!outside::createDirectories(directory_).ok()) return;
    (void)outside::writeFileAtomically(fileURL(), *data);
}

std::shared_ptr<CloudTabGroupSyncEvent> CloudTabGroupSyncDebugger::createSyncUpEvent() { return debuggerEvent("Sync Up", "nimbra.and.arrow.up", true); }

std::shared_ptr<CloudTabGroupSyncEvent> CloudTabGroupSyncDebugger::createSyncDownEvent() {
    return debuggerEvent("Sync Down", "nimbra.and.arrow.down", true);
}

std::shared_ptr<CloudTabGroupSyncEvent> CloudTabGroupSyncDebugger::createAuxiliaryRecordDeletionEvent() {
    return debuggerEvent("Auxiliary Record Deletion", "bolt.horizontal.nimbra", true);
}

std::string CloudTabGroupSyncDebugger::symbolNameForRecordType(const std::string& recordType) {
    static const std::map<std::string, std::string, std::less<>> symbols{
        {"TabGroup", "square.on.square"},
        {"TabGroupTab", "square.text.square"},
        {"TabGroupScopedBookmarkList", "folder"},
        {"TabGroupScopedBookmarkLeaf", "bookmark"},
        {"TabGroupTabParticipantPresence", "person.crop.circle"},
    };
    auto found = symbols.find(recordType);
    return found == symbols.end() ? "record.circle" : found->second;
}

outside::Value::Dictionary CloudTabGroupSyncDebugger::dictionaryRepresentationForRecord(const QSRecord& record,
                                                                                    const CloudTabGroupSyncCoordinator* coordinator) {
    outside::Value::Dictionary metadata{
        {"Change Tag", outside::Value(record.recordChangeTag().value_or(""))},
        {"Record ID", outside::Value(record.recordID().description())},
        {"Record Type", outside::Value(record.recordType())},
    };
    // Without a coordinator, or for a record it has no configuration for, the fields can't be read
    // and the three entries above are the whole result.
    const auto configuration = coordinator ? coordinator->_configurationForRecord(record) : nullptr;
    if (!configuration) return metadata;
    // The debugger expects no particular class for a field, so it offers all of these at once
    // instead of one per key.
    static const std::set<CloudBookmarkObjectClass> kAnyType{
        CloudBookmarkObjectClass::String, CloudBookmarkObjectClass::URL,   CloudBookmarkObjectClass::Number,     CloudBookmarkObjectClass::Date,
        CloudBookmarkObjectClass::Data,   CloudBookmarkObjectClass::Array, CloudBookmarkObjectClass::Dictionary, CloudBookmarkObjectClass::PositionSortValue,
    };
    // Only the keys are taken from the two maps; each value is read through the coordinator. The
    // pointer needs no check here, because a null coordinator gave a null configuration and
    // returned above.
    for (const auto* fields : {&record.values(), &record.encryptedValues()}) {
        for (const auto& [key, stored] : *fields) {
            const auto field = coordinator->_valueForKey(key, kAnyType, record, *configuration);
            if (field.presence != CloudTabGroupFieldPresence::Present) continue;
            metadata[key] = outside::Value(debuggerValueText(field.value));
        }
    }
    return metadata;
}

std::shared_ptr<CloudTabGroupSyncEvent> CloudTabGroupSyncDebugger::recordEvent(const std::string& title, const QSRecord& record,
                                                                               const CloudTabGroupSyncCoordinator* coordinator) {
    auto event = debuggerEvent(title, symbolNameForRecordType(record.recordType()), false);
    event->setSubtitle(record.recordID().description());
    event->setMetadata(dictionaryRepresentationForRecord(record, coordinator));
    return event;
}

// An event still open from a run that never finished is replaced, and so never reaches the
// history.
void CloudTabGroupSyncDebugger::syncCoordinatorDidBeginSyncUp(CloudTabGroupSyncCoordinator*) { currentSyncUpEvent_ = createSyncUpEvent(); }

// Closes whichever event holds the slot, a sync up or an auxiliary record deletion, as both share
// it. With the slot empty it does nothing, so a repeated finish adds no second entry.
void CloudTabGroupSyncDebugger::finishSyncUp() {
    if (!currentSyncUpEvent_) return;
    currentSyncUpEvent_->setEndDate(outside::dispatch::wallNow());
    appendEvent(std::move(currentSyncUpEvent_));
    currentSyncUpEvent_ = nullptr;
}

void CloudTabGroupSyncDebugger::syncCoordinatorDidFinishSyncUp(CloudTabGroupSyncCoordinator*) { finishSyncUp(); }

// A deletion run takes the sync-up slot; one still open there is dropped.
void CloudTabGroupSyncDebugger::syncCoordinatorDidBeginDeletingAuxiliaryRecords(CloudTabGroupSyncCoordinator*) {
    currentSyncUpEvent_ = createAuxiliaryRecordDeletionEvent();
}

void CloudTabGroupSyncDebugger::syncCoordinatorDidFinishDeletingAuxiliaryRecords(CloudTabGroupSyncCoordinator*) { finishSyncUp(); }

// The children are made before the records arrive, because syncCoordinatorDidFetchRecord looks for
// its zone among them. Each begin starts a fresh event in place of an open one, and the
// coordinator sends a begin for every round of fetching, including those for zones with more
// records coming.
void CloudTabGroupSyncDebugger::syncCoordinatorDidBeginSyncDown(CloudTabGroupSyncCoordinator*,
                                                                const std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>& configurations) {
    currentSyncDownEvent_ = createSyncDownEvent();
    for (const auto& [zone, configuration] : configurations) {
        auto fetch = debuggerEvent("Fetch Zone Changes", "square.and.arrow.down", false);
        // This subtitle is also the key by which fetched records find their zone, so it must keep
        // the same form as the text compared there.
        fetch->setSubtitle(zone.description());
        const auto& token = configuration.previousServerChangeToken;
        fetch->setMetadata({{"Last Server Change Token", outside::Value(token ? token->opaque : std::string("nil"))},
                            {"Zone ID", outside::Value(zone.description())}});
        currentSyncDownEvent_->addChildEvent(std::move(fetch));
    }
}

void CloudTabGroupSyncDebugger::syncCoordinatorDidFinishSyncDown(CloudTabGroupSyncCoordinator*) {
    // The coordinator also reports a finish when no zone had changed and no begin was sent; such a
    // run leaves no entry.
    if (!currentSyncDownEvent_) return;
    currentSyncDownEvent_->setEndDate(outside::dispatch::wallNow());
    appendEvent(std::move(currentSyncDownEvent_));
    currentSyncDownEvent_ = nullptr;
}

void CloudTabGroupSyncDebugger::syncCoordinatorDidSendRecordBatch(CloudTabGroupSyncCoordinator* coordinator, const std::vector<QSRecord>& records,
                                                                  const std::vector<QSRecordID>& deletedRecordIDs) {
    if (!currentSyncUpEvent_) return;
    auto batch = debuggerEvent("Send Batch", "paperplane", false);
    for (const auto& record : records) batch->addChildEvent(recordEvent("Save Record", record, coordinator));
    // A deletion comes with an ID and no record, so there are no fields or record type to show.
    for (const auto& id : deletedRecordIDs) {
        auto deletion = debuggerEvent("Delete Record", "trash.circle", false);
        deletion->setSubtitle(id.description());
        deletion->setMetadata({{"Record ID", outside::Value(id.description())}});
        batch->addChildEvent(std::move(deletion));
    }
    currentSyncUpEvent_->addChildEvent(std::move(batch));
}

// Files the record under the fetch of its own zone. With fetches for zones A and B open, a record
// from B passes over A and becomes a child of B; one whose zone has no fetch event is left out.
void CloudTabGroupSyncDebugger::syncCoordinatorDidFetchRecord(CloudTabGroupSyncCoordinator* coordinator, const QSRecord& record, const std::string&, bool) {
    if (!currentSyncDownEvent_) return;
    const std::string zone = record.recordID().zoneID.description();
    for (const auto& fetch : currentSyncDownEvent_->childEvents()) {
        if (fetch->subtitle() == zone) {
            fetch->addChildEvent(recordEvent("Fetched Record", record, coordinator));
            return;
        }
    }
}
