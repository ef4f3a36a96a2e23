// Settings of profiles and tab groups: named values kept on their item (the "Settings"
// attribute), each with its generation, the server ID and the last record it was saved or
// fetched as, and whether it changed here since.
#include "Outside/Folioset/TabCollection/FoliosetCollection.h"

#include "Outside/Base/Coding.h"
#include "Outside/Folioset/BookmarkDatabase/_FoliosetStore.h"
#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

using outside::Value;

namespace {

constexpr const char* kSettingsKey = outside::folioset::kSettingsAttributeKey;
// The counter is stored as a decimal string and holds the identifier to hand out next, not the
// last one used.
constexpr const char* kNextSettingIdentifierKey = "NextSettingIdentifier";
// State of an entry: as last synced, changed here, removed here (its record still to delete).
constexpr std::int64_t kSettingSynced = 0;
constexpr std::int64_t kSettingChanged = 1;
constexpr std::int64_t kSettingRemoved = 2;

// Returns a copy, so changing it has no effect until the whole dictionary is written back. A
// missing attribute or one of another type reads as no settings.
Value::Dictionary settingsOf(const QNBookmarkDBAccess& accessor, const QNBookmarkItemRef& item) {
    const Value value = accessor.copyValueForKey(kSettingsKey, item);
    return value.asDictionary() ? *value.asDictionary() : Value::Dictionary{};
}

// The pointer leads into the dictionary passed in, so it is valid only while that dictionary lives
// and the entry is neither replaced nor erased.
const Value::Dictionary* entryOf(const Value::Dictionary& settings, const std::string& name) {
    auto found = settings.find(name);
    return found == settings.end() ? nullptr : found->second.asDictionary();
}

// A missing member reads as null, so callers can test its type without first asking whether it is
// there.
Value member(const Value::Dictionary& entry, const char* key) {
    auto found = entry.find(key);
    return found == entry.end() ? Value() : found->second;
}

std::optional<QSRecord> recordOf(const Value::Dictionary& entry) {
    const Value archived = member(entry, "Record");
    return archived.asData() ? QSUnarchiveRecord(*archived.asData()) : std::nullopt;
}

}  // namespace

// With "7" stored, this stores "8" and returns 7. A missing, unreadable or non-positive counter
// starts at 1. The new counter is stored before the identifier is handed out; if that fails the
// result is 0, and the caller must not use it as an identifier.
std::int64_t FoliosetCollection::nextSettingIdentifier() {
    // Identifiers never repeat in this collection; 0 stands for none.
    const auto stored = syncStringForKey(kNextSettingIdentifierKey);
    std::int64_t next = 1;
    if (stored) {
        try {
            next = std::stoll(*stored);
        } catch (const std::exception&) {
            next = 1;
        }
    }
    if (next < 1) next = 1;
    return syncSetString(std::to_string(next + 1), kNextSettingIdentifierKey) ? next : 0;
}

// A removed setting still has an entry until its record is deleted, so the state has to be
// checked: without that check it would look like a setting whose value is null.
std::optional<Value> FoliosetCollection::settingValue(const std::string& name, const QNBookmarkItemRef& parent) const {
    const auto settings = settingsOf(accessor_, parent);
    const auto* entry = entryOf(settings, name);
    if (!entry || member(*entry, "State").asInt64() == kSettingRemoved) return std::nullopt;
    return member(*entry, "Value");
}

// Records a local change of one setting on a folder-type item; other items are refused. A null
// value removes the setting. Nothing is stored until the last step, which writes the whole
// dictionary back.
bool FoliosetCollection::setSettingValue(const Value& value, const std::string& name, const QNBookmarkItemRef& parent) {
    if (name.empty() || accessor_.itemTypeWithItem(parent) != 1) return false;
    auto settings = settingsOf(accessor_, parent);
    const auto* existing = entryOf(settings, name);
    Value::Dictionary entry = existing ? *existing : Value::Dictionary{};
    if (!existing) {
        const std::int64_t identifier = nextSettingIdentifier();
        if (identifier == 0) return false;
        entry.insert_or_assign("Identifier", Value(identifier));
    }
    const bool hasRecord = member(entry, "Record").asData() != nullptr;
    if (value.isNull()) {
        if (!existing) return true;
        // A setting that has no record was never saved to the server, so its entry can simply go.
        // One with a record must stay as a removed entry, or allSettingsChangesForParentWithID
        // would have nothing to report and the record would remain.
        if (!hasRecord) {
            settings.erase(name);
            return accessor_.setValue(settings.empty() ? Value() : Value(settings), kSettingsKey, parent);
        }
        entry.erase("Value");
        entry.insert_or_assign("State", Value(kSettingRemoved));
    } else {
        entry.insert_or_assign("Value", value);
        entry.insert_or_assign("State", Value(kSettingChanged));
    }
    // The change wins against what other devices did before it.
    const KRTCRDTGeneration generation(deviceIdentifier(), static_cast<std::uint64_t>(member(entry, "Generation").asInt64().value_or(0)) + 1);
    entry.insert_or_assign("Generation", Value(static_cast<std::int64_t>(generation.generation())));
    entry.insert_or_assign("GenerationDevice", Value(generation.deviceIdentifier()));
    settings.insert_or_assign(name, Value(std::move(entry)));
    return accessor_.setValue(Value(std::move(settings)), kSettingsKey, parent);
}

// Lists the entries that still have to be synced. An entry without a state counts as synced and is
// left out, and a parent that no longer exists gives an empty list.
std::vector<QNSettingChange> FoliosetCollection::allSettingsChangesForParentWithID(std::int64_t parentID) const {
    std::vector<QNSettingChange> out;
    auto parent = accessor_.copyItemWithLocalID(parentID, database_);
    if (!parent) return out;
    for (const auto& [name, value] : settingsOf(accessor_, parent)) {
        const auto* entry = value.asDictionary();
        if (!entry) continue;
        const std::int64_t state = member(*entry, "State").asInt64().value_or(kSettingSynced);
        if (state == kSettingSynced) continue;
        QNSettingChange change;
        change.record = recordOf(*entry);
        // 2 is a removal, 1 a change to a setting that has a record, 0 a setting that has none
        // yet.
        change.changeType = state == kSettingRemoved ? 2 : change.record ? 1 : 0;
        change.identifier = member(*entry, "Identifier").asInt64().value_or(0);
        change.name = name;
        change.value = member(*entry, "Value");
        const Value device = member(*entry, "GenerationDevice");
        change.generation = KRTCRDTGeneration(device.asString() ? *device.asString() : std::string(),
                                              static_cast<std::uint64_t>(member(*entry, "Generation").asInt64().value_or(0)));
        out.push_back(std::move(change));
    }
    return out;
}

// The items of these settings are gone, so the entries are read from the state table instead. All
// of them are removals and carry just the record, identifier and name; rows that can't be read are
// skipped.
std::vector<QNSettingChange> FoliosetCollection::settingsChangesForAllDeletedSettings() const {
    // Saved settings of deleted items, kept when the item was deleted (QNBookmarkDBAccess).
    std::vector<QNSettingChange> out;
    const std::string prefix = outside::folioset::kDeletedSettingStatePrefix;
    // Comparing the start of the key with substr takes the prefix literally; with LIKE, an
    // underscore or percent sign in it would act as a wildcard.
    auto rows = KRTSQLiteDatabaseFetch(database_->connection(), "SELECT key, value FROM state WHERE substr(key, 1, length(?1)) = ?1",
                                       {Value(prefix)});
    while (auto row = rows.nextObject()) {
        auto key = row->stringAtIndex(0);
        auto bytes = row->dataAtIndex(1);
        if (!key || !bytes) continue;
        std::int64_t identifier = 0;
        try {
            // What follows the prefix in the key is the setting's identifier, so a key ending in
            // "12" after the prefix gives 12.
            identifier = std::stoll(key->substr(prefix.size()));
        } catch (const std::exception&) {
            continue;
        }
        auto decoded = outside::cbor::decode(*bytes);
        const auto* entry = decoded.ok() ? decoded->asDictionary() : nullptr;
        if (!entry) continue;
        QNSettingChange change;
        change.changeType = 2;
        change.record = recordOf(*entry);
        change.identifier = identifier;
        const Value name = member(*entry, "Name");
        if (name.asString()) change.name = *name.asString();
        out.push_back(std::move(change));
    }
    if (rows.statement()) rows.statement()->invalidate();
    return out;
}

// Takes the kept state of a deleted item's setting away. The key must be put together the same way
// settingsChangesForAllDeletedSettings takes it apart. The overload with a parent works on the
// settings of an item that still exists.
bool FoliosetCollection::deleteSettingWithIdentifier(std::int64_t identifier) {
    return outside::folioset::setStateValue(database_->connection(), outside::folioset::kDeletedSettingStatePrefix + std::to_string(identifier),
                                            std::nullopt);
}

// Reads the settings, lets the callback decide on one entry and writes all of them back. The
// callback gets a copy of the entry, or nothing if there is none, and returns the entry to store,
// or nothing to remove it. It must not write settings of the same parent itself, since the
// dictionary read beforehand would overwrite them.
bool FoliosetCollection::updateSettingWithName(const std::string& name, const QNBookmarkItemRef& parent,
                                               const std::function<std::optional<Value::Dictionary>(std::optional<Value::Dictionary>)>& update) {
    // The sync service's own writes are not local changes.
    QNBookmarkDatabaseLocalChangesNotRecorded quiet(database_);
    auto settings = settingsOf(accessor_, parent);
    const auto* existing = entryOf(settings, name);
    auto updated = update(existing ? std::optional<Value::Dictionary>(*existing) : std::nullopt);
    if (updated) {
        settings.insert_or_assign(name, Value(std::move(*updated)));
    } else {
        settings.erase(name);
    }
    return accessor_.setValue(settings.empty() ? Value() : Value(std::move(settings)), kSettingsKey, parent);
}

// Settings are stored by name, so the entry is searched by its identifier. The loop runs over its
// own copy, which keeps the name valid while the stored settings change. An identifier that is not
// found counts as already deleted.
bool FoliosetCollection::deleteSettingWithIdentifier(std::int64_t identifier, const QNBookmarkItemRef& parent) {
    for (const auto& [name, value] : settingsOf(accessor_, parent)) {
        const auto* entry = value.asDictionary();
        if (!entry || member(*entry, "Identifier").asInt64() != identifier) continue;
        return updateSettingWithName(name, parent, [](auto) { return std::nullopt; });
    }
    return true;
}

// Notes that the given value was saved as this record. The record and server ID are kept in any
// case, so that a later change updates this record instead of counting as a new setting.
bool FoliosetCollection::resetModifiedStateForSetting(const std::string& name, const QSRecord& record, const Value& value, std::int64_t bookmarkID) {
    auto parent = accessor_.copyItemWithLocalID(bookmarkID, database_);
    if (!parent) return false;
    return updateSettingWithName(name, parent, [&](std::optional<Value::Dictionary> entry) -> std::optional<Value::Dictionary> {
        // A setting that has vanished in the meantime is not brought back.
        if (!entry) return std::nullopt;
        entry->insert_or_assign("Record", Value(QSArchiveRecord(record)));
        entry->insert_or_assign("ServerID", Value(record.recordID().recordName));
        // A removal saved is done with once its record is deleted, not here.
        if (member(*entry, "State").asInt64() == kSettingChanged && member(*entry, "Value") == value) {
            entry->insert_or_assign("State", Value(kSettingSynced));
        }
        return entry;
    });
}

// Merges fetched settings into the item, comparing generations one setting at a time. Each is
// written separately, so after a failure the ones before it stay stored.
bool FoliosetCollection::saveSettings(const std::map<std::string, KRTCRDTField>& fields, std::int64_t parentID, const std::string& parentServerID) {
    auto parent = accessor_.copyItemWithLocalID(parentID, database_);
    // Settings fetched for one item are not stored on another.
    if (!parent || accessor_.copyServerIdWithItem(parent).value_or("") != parentServerID) return false;
    for (const auto& named : fields) {
        const std::string& name = named.first;
        const KRTCRDTField& field = named.second;
        if (name.empty()) return false;
        const bool stored = updateSettingWithName(name, parent, [&](std::optional<Value::Dictionary> entry) -> std::optional<Value::Dictionary> {
            Value::Dictionary out = entry.value_or(Value::Dictionary{});
            const Value device = member(out, "GenerationDevice");
            const KRTCRDTGeneration local(device.asString() ? *device.asString() : std::string(),
                                          static_cast<std::uint64_t>(member(out, "Generation").asInt64().value_or(0)));
            // A newer local change stays and goes up over the fetched one.
            if (entry && local > field.generation) return out;
            // A fetched null drops the value but keeps the entry with its generation, so an older
            // value fetched later still loses the comparison above.
            if (field.value.isNull()) {
                out.erase("Value");
            } else {
                out.insert_or_assign("Value", field.value);
            }
            out.insert_or_assign("State", Value(kSettingSynced));
            out.insert_or_assign("Generation", Value(static_cast<std::int64_t>(field.generation.generation())));
            out.insert_or_assign("GenerationDevice", Value(field.generation.deviceIdentifier()));
            // An entry that already exists keeps its identifier; a new one is needed only for a
            // setting first seen through a fetch.
            if (!out.contains("Identifier")) out.insert_or_assign("Identifier", Value(nextSettingIdentifier()));
            return out;
        });
        if (!stored) return false;
    }
    return true;
}

// Gives the current settings with their generations, whether synced or changed here. Removed ones
// are left out; they are found through allSettingsChangesForParentWithID.
std::map<std::string, KRTCRDTField> FoliosetCollection::settingsForBookmarkWithID(std::int64_t bookmarkID) const {
    std::map<std::string, KRTCRDTField> out;
    auto item = accessor_.copyItemWithLocalID(bookmarkID, database_);
    if (!item) return out;
    for (const auto& [name, value] : settingsOf(accessor_, item)) {
        const auto* entry = value.asDictionary();
        if (!entry || member(*entry, "State").asInt64() == kSettingRemoved) continue;
        const Value device = member(*entry, "GenerationDevice");
        out.emplace(name, KRTCRDTField{member(*entry, "Value"),
                                       KRTCRDTGeneration(device.asString() ? *device.asString() : std::string(),
                                                         static_cast<std::uint64_t>(member(*entry, "Generation").asInt64().value_or(0)))});
    }
    return out;
}

// Returns nothing for a setting that is synced or unknown, since only pending changes are
// searched. The change is moved out of a temporary list, which is why the loop variable is not
// const.
std::optional<QNSettingChange> FoliosetCollection::settingChangeWithName(const std::string& name, std::int64_t parentID) const {
    for (auto& change : allSettingsChangesForParentWithID(parentID)) {
        if (change.name == name) return std::move(change);
    }
    return std::nullopt;
}

// Walks all items below the root, because no index leads from a server ID to a setting. Finding no
// match counts as success.
bool FoliosetCollection::deleteSettingsRecordWithServerID(const std::string& serverID) {
    // Settings live on the items they belong to: the one whose entry has this server ID.
    bool removed = true;
    enumerateDescendantsOfBookmarkID(BookmarksRootID, [&](const QNBookmarkItemRef& item) {
        // The walk can't be stopped from inside the callback, so after a failed removal the
        // remaining items are passed over and the false result is kept.
        if (!removed) return;
        for (const auto& [name, value] : settingsOf(accessor_, item)) {
            const auto* entry = value.asDictionary();
            const Value stored = entry ? member(*entry, "ServerID") : Value();
            if (!stored.asString() || *stored.asString() != serverID) continue;
            removed = updateSettingWithName(name, item, [](auto) { return std::nullopt; });
            // Ends the search in this item only; the walk goes on to the others.
            return;
        }
    });
    return removed;
}
