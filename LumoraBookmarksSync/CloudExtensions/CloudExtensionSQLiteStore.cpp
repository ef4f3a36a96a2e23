/*
 * Keeps devices and their extension states in two SQLite tables and turns rows back into record
 * objects. Loads, saves and deletes hop onto the database queue, give up with nothing or kCantOpen
 * when the database is not open, and call the private helpers there. Device rows must exist before
 * the state rows that name them, which fixes the order of saving and of table creation. Columns
 * are read by position, so a SELECT string and the indexes in its reader have to change together.
 * Most of the overrides are hooks that log what the base class reports.
 */
#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionSQLiteStore.h"

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Log/Log.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteRowEnumerator.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

using namespace skyledger_sqlite;
using outside::Value;
using outside::log::Priv;
using outside::log::Pub;

namespace {

// A missing database gives an empty message, so the failure hooks further down can log without
// checking for a connection first.
std::string extensionCacheLastError(const std::shared_ptr<KRTSQLiteDatabase>& database) { return database ? database->lastErrorMessage() : std::string(); }

// For the columns that are read back as they are: device name, new tab page identifier and
// containing_app_wareyard_id. Absent text becomes a default Value rather than an empty string.
Value extensionCacheText(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }
// Writes absent text as an empty string, and extensionCacheNonEmpty undoes this on load. A state
// without a profile is stored as "" and comes back as nullopt, so missing and empty text cannot be
// told apart after a round trip.
Value extensionCacheTextOrEmpty(const std::optional<std::string>& s) { return Value(s.value_or("")); }
// Besides undoing the empty text above, this guards key columns: an empty device_uuid or
// composed_identifier counts as missing, which NOT NULL in the schema does not catch.
std::optional<std::string> extensionCacheNonEmpty(std::optional<std::string> s) { return s && !s->empty() ? s : std::nullopt; }

// A device from a row whose columns from the name on are: name, last modified, new tab page
// identifier, set by the user, new tab page date.
std::optional<CloudExtensionDevice> extensionCacheDevice(const std::string& uuid, const KRTSQLiteRow& row, int nameColumn,
                                                         const std::optional<outside::Data>& systemFields, const QSRecordZoneID& zone) {
    // nameColumn is 2 for the query that lists devices, where device_uuid and system_fields come
    // first, and 1 for the query by UUID, which leaves the UUID out. With 2, the columns read here
    // are 2 to 6.
    return CloudExtensionDevice::cloudExtensionDeviceWithDeviceUUIDString(uuid, row.stringAtIndex(nameColumn), outside::Date{row.doubleAtIndex(nameColumn + 1)},
                                                                          row.stringAtIndex(nameColumn + 2), row.boolAtIndex(nameColumn + 3),
                                                                          outside::Date{row.doubleAtIndex(nameColumn + 4)}, systemFields, zone);
}

// There is no ORDER BY, so callers cannot count on the order of the devices.
constexpr const char* kExtensionDevicesQuery =
    "SELECT device_uuid, system_fields, device_name, last_modified, new_tab_page_composed_identifier, new_tab_page_set_by_user_gesture, "
    "new_tab_page_last_modified FROM cloud_extension_devices";
// device_uuid is the primary key, so this yields at most one row and its reader asks for a row
// just once.
constexpr const char* kExtensionDeviceQuery =
    "SELECT system_fields, device_name, last_modified, new_tab_page_composed_identifier, new_tab_page_set_by_user_gesture, "
    "new_tab_page_last_modified FROM cloud_extension_devices WHERE device_uuid = ?";
// Read by number in _loadExtensionStatesForDevice: last_modified is 10 and profile_uuid_string is
// 12, with record_name between them at 11. A column added in the middle shifts those behind it.
// The index on owning_device_uuid serves this WHERE clause.
constexpr const char* kExtensionStatesQuery =
    "SELECT composed_identifier, system_fields, containing_app_wareyard_id, display_name, is_enabled, was_enabled_by_user_gesture, "
    "tessel_app_bundle_identifier, tessel_extension_bundle_identifier, halvo_app_bundle_identifier, halvo_extension_bundle_identifier, "
    "last_modified, record_name, profile_uuid_string FROM cloud_extension_states WHERE owning_device_uuid = ?";

}  // namespace

// The zone is kept because the tables have no column for it, while the factories that rebuild
// devices and states take it as an argument.
CloudExtensionSQLiteStore::CloudExtensionSQLiteStore(std::filesystem::path databaseURL, QSRecordZoneID zone)
    : SkyledgerSQLiteStore(std::move(databaseURL), "com.zantic.Lumora.CloudBookmarks.CloudExtensionSQLiteStore"), cloudExtensionsRecordZoneID_(std::move(zone)) {}

// Answers on the database queue. Devices are read first and their states are then filled in with
// one query per device, so ten devices cost eleven queries.
void CloudExtensionSQLiteStore::loadCloudExtensionData(std::function<void(std::optional<std::vector<CloudExtensionDevice>>)> handler) {
    // shared_from_this needs a store that a shared_ptr already owns, and throws otherwise. The
    // pointer captured by the block keeps the store alive until the block has run.
    auto self = std::static_pointer_cast<CloudExtensionSQLiteStore>(shared_from_this());
    databaseQueue()->async([self, handler = std::move(handler)] {
        if (!self->_isDatabaseOpen()) return handler(std::nullopt);
        auto devices = self->_loadDevices();
        if (devices) {
            for (auto& device : *devices) {
                // One state row that cannot be rebuilt discards the whole result, including
                // devices already filled in, whereas _loadDevices skips a bad device row and goes
                // on.
                if (self->_loadExtensionStatesForDevice(device) != kDone) return handler(std::nullopt);
            }
        }
        handler(std::move(devices));
    });
}

void CloudExtensionSQLiteStore::loadCloudExtensionDevice(std::string uuid, bool includeStates, std::function<void(std::optional<CloudExtensionDevice>)> handler) {
    auto self = std::static_pointer_cast<CloudExtensionSQLiteStore>(shared_from_this());
    databaseQueue()->async([self, uuid = std::move(uuid), includeStates, handler = std::move(handler)] {
        if (!self->_isDatabaseOpen()) return handler(std::nullopt);
        auto device = self->_loadDeviceWithUUIDString(uuid);
        // With includeStates false the states are not read at all, so their absence from the
        // device says nothing about what is stored. An empty answer covers several cases: database
        // not open, no such row, a row without system fields, or states that failed to load.
        if (device && includeStates && self->_loadExtensionStatesForDevice(*device) != kDone) return handler(std::nullopt);
        handler(std::move(device));
    });
}

void CloudExtensionSQLiteStore::deleteRecordsWithPrimaryKeys(std::vector<std::string> keys, std::function<void(int)> handler) {
    if (keys.empty()) return handler(kDone);
    auto self = std::static_pointer_cast<CloudExtensionSQLiteStore>(shared_from_this());
    databaseQueue()->async([self, keys = std::move(keys), handler = std::move(handler)] {
        if (!self->_isDatabaseOpen()) return handler(kCantOpen);
        const auto& database = self->_database();
        for (const auto& key : keys) {
            // Keys carry no mark of their kind, so each is tried as a device UUID first. When that
            // removes a row the key is settled, and the cascade takes the device's states along if
            // foreign keys are on.
            int status = executeStatement(database, "DELETE FROM cloud_extension_devices WHERE device_uuid = ?", {Value(key)});
            // kDone also comes back when no row matched, so the change count decides. It has to be
            // read right after the DELETE, because it describes the latest statement.
            if (status == kDone && database->changes() > 0) continue;
            // A key found in neither table deletes nothing and still gives kDone, so deleting a
            // record twice is not an error.
            status = executeStatement(database, "DELETE FROM cloud_extension_states WHERE record_name = ?", {Value(key)});
            if (status != kDone) {
                lumora_cloudExtensionsLog().error("Failed to delete device or extension state: {} ({})", {Pub(extensionCacheLastError(database)), Pub(std::to_string(status))});
                self->_reportStatus(status);
            }
        }
        handler(kDone);
    });
}

void CloudExtensionSQLiteStore::saveCloudExtensionDevices(std::vector<CloudExtensionDevice> devices, std::vector<CloudExtensionState> states,
                                                          std::function<void(int)> handler) {
    auto self = std::static_pointer_cast<CloudExtensionSQLiteStore>(shared_from_this());
    databaseQueue()->async([self, devices = std::move(devices), states = std::move(states), handler = std::move(handler)] {
        if (!self->_isDatabaseOpen()) return handler(kCantOpen);
        // Devices go first because owning_device_uuid refers to a device row: with foreign keys
        // enforced, a new state saved ahead of its new device would be refused. The first failure
        // ends the save, so if the third of five devices fails, the last two and the states are
        // not tried.
        for (const auto& device : devices) {
            if (int status = self->_saveDevice(device); status != kDone) return handler(status);
        }
        for (const auto& state : states) {
            if (int status = self->_saveExtensionState(state); status != kDone) return handler(status);
        }
        handler(kDone);
    });
}

// A row without a UUID or system fields is logged and left out, so the list can be shorter than
// the table. An empty blob is turned away like a missing one, since NOT NULL lets it through. An
// empty table gives an empty list, not nullopt.
std::optional<std::vector<CloudExtensionDevice>> CloudExtensionSQLiteStore::_loadDevices() {
    std::vector<CloudExtensionDevice> devices;
    auto rows = fetchRows(_database(), kExtensionDevicesQuery);
    while (auto row = rows.nextObject()) {
        auto uuid = extensionCacheNonEmpty(row->stringAtIndex(0));
        if (!uuid) {
            lumora_cloudExtensionsLog().error("Found a device without a UUID in the database.");
            continue;
        }
        auto systemFields = row->dataAtIndex(1);
        if (!systemFields || systemFields->empty()) {
            lumora_cloudExtensionsLog().error("Found a device without system fields in the database.");
            continue;
        }
        // The factory can decline to build a device, and such a row is dropped without a log line.
        if (auto device = extensionCacheDevice(*uuid, *row, 2, systemFields, cloudExtensionsRecordZoneID_)) {
            devices.push_back(std::move(*device));
        }
    }
    // The loop does not look at result codes itself, so how the stepping ended is passed on here.
    _reportStatus(rows.lastResultCode());
    if (rows.statement()) rows.statement()->invalidate();
    return devices;
}

std::optional<CloudExtensionDevice> CloudExtensionSQLiteStore::_loadDeviceWithUUIDString(const std::string& uuid) {
    auto rows = fetchRows(_database(), kExtensionDeviceQuery, {Value(uuid)});
    auto row = rows.nextObject();
    std::optional<CloudExtensionDevice> device;
    // No row can mean an unknown UUID or a failed query, so the result code is passed on and the
    // caller simply gets no device.
    if (!row) {
        _reportStatus(rows.lastResultCode());
    } else if (auto systemFields = row->dataAtIndex(0); !systemFields || systemFields->empty()) {
        lumora_cloudExtensionsLog().error("Found a device without system fields in the database.");
    } else {
        device = extensionCacheDevice(uuid, *row, 1, systemFields, cloudExtensionsRecordZoneID_);
    }
    // Reached from all three branches, so the statement is let go whether or not a device was
    // built. An early return above would skip this.
    if (rows.statement()) rows.statement()->invalidate();
    return device;
}

// States gather in a local vector and are handed to the device at the end, so a kError return
// leaves the device as it was. Unlike in _loadDevices, one bad row ends the loop. A device with no
// state rows gets an empty list and kDone.
int CloudExtensionSQLiteStore::_loadExtensionStatesForDevice(CloudExtensionDevice& device) {
    const std::string uuid = device.deviceUUIDString();
    auto rows = fetchRows(_database(), kExtensionStatesQuery, {Value(uuid)});
    std::vector<CloudExtensionState> states;
    int status = kDone;
    while (auto row = rows.nextObject()) {
        auto composedIdentifier = extensionCacheNonEmpty(row->stringAtIndex(0));
        auto systemFields = row->dataAtIndex(1);
        std::optional<CloudExtensionState> state;
        if (!composedIdentifier) {
            lumora_cloudExtensionsLog().error("Found an extension state without a composedIdentifier in the database.");
        } else if (!systemFields || systemFields->empty()) {
            lumora_cloudExtensionsLog().error("Found an extension state without system fields in the database.");
        } else {
            // The uuid passed in can stand for the owner because the query selected on it.
            // Identifiers written through extensionCacheTextOrEmpty go back through
            // extensionCacheNonEmpty, while columns 2 and 3 are passed as read.
            state = CloudExtensionState::cloudExtensionStateWithComposedIdentifier(
                *composedIdentifier, uuid, outside::Date{row->doubleAtIndex(10)}, row->stringAtIndex(2), row->stringAtIndex(3), row->boolAtIndex(4),
                row->boolAtIndex(5), extensionCacheNonEmpty(row->stringAtIndex(6)), extensionCacheNonEmpty(row->stringAtIndex(7)),
                extensionCacheNonEmpty(row->stringAtIndex(8)), extensionCacheNonEmpty(row->stringAtIndex(9)), extensionCacheNonEmpty(row->stringAtIndex(12)),
                systemFields, cloudExtensionsRecordZoneID_);
        }
        if (!state) {
            status = kError;
            break;
        }
        states.push_back(std::move(*state));
    }
    // After a rejected row the stepping stopped midway, so the last result code says nothing about
    // how the query would have ended and is not passed on.
    if (status == kDone) _reportStatus(rows.lastResultCode());
    if (rows.statement()) rows.statement()->invalidate();
    if (status == kDone) device.setCloudExtensionStates(std::move(states));
    return status;
}

// Updates a known device_uuid in place. INSERT OR REPLACE would delete the old row first, and with
// foreign keys on that delete would cascade and take the device's stored states with it.
int CloudExtensionSQLiteStore::_saveDevice(const CloudExtensionDevice& device) {
    // The plain ? marks are numbered 1 to 7, and ?1 to ?7 in the UPDATE part reuse the same bound
    // values, so seven values serve both parts and must follow the column order. An absent date is
    // stored as a default Date because both date columns are NOT NULL, and it loads again as that
    // date, not as absent.
    const int status = executeStatement(
        _database(),
        "INSERT INTO cloud_extension_devices (device_uuid, system_fields, device_name, last_modified, new_tab_page_composed_identifier, "
        "new_tab_page_set_by_user_gesture, new_tab_page_last_modified)VALUES (?, ?, ?, ?, ?, ?, ?)ON CONFLICT(device_uuid) DO UPDATE SET "
        "device_uuid = ?1, system_fields = ?2, device_name = ?3, last_modified = ?4, new_tab_page_composed_identifier = ?5, "
        "new_tab_page_set_by_user_gesture = ?6, new_tab_page_last_modified = ?7",
        {Value(device.deviceUUIDString()), Value(lumora_encodedSystemFieldsData(device.record())), extensionCacheText(device.deviceName()),
         Value(device.lastModifiedDate().value_or(outside::Date{}).secondsSinceReferenceDate), extensionCacheText(device.composedIdentifierForNewTabPage()),
         Value(device.wasNewTabPageSetByUserGesture()), Value(device.lastModifiedDateForNewTabPage().value_or(outside::Date{}).secondsSinceReferenceDate)});
    if (status != kDone) {
        lumora_cloudExtensionsLog().error("Failed to insert or replace device: {} ({})", {Pub(extensionCacheLastError(_database())), Pub(std::to_string(status))});
        _reportStatus(status);
    }
    return status;
}

// Replacing the whole row does no harm here, unlike for a device, because neither of the two
// tables refers to cloud_extension_states. The key is the record name: saving the same record
// again overwrites its row, while two records with the same composed identifier are kept side by
// side.
int CloudExtensionSQLiteStore::_saveExtensionState(const CloudExtensionState& state) {
    const int status = executeStatement(
        _database(),
        "INSERT OR REPLACE INTO cloud_extension_states (record_name, composed_identifier, system_fields, owning_device_uuid, "
        "containing_app_wareyard_id, display_name, is_enabled, was_enabled_by_user_gesture, tessel_app_bundle_identifier, "
        "tessel_extension_bundle_identifier, halvo_app_bundle_identifier, halvo_extension_bundle_identifier, profile_uuid_string, last_modified)"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {Value(state.record().recordID().recordName), Value(state.composedIdentifier()), Value(lumora_encodedSystemFieldsData(state.record())),
         Value(state.owningDeviceUUIDString()), extensionCacheText(state.containingAppWareyardID()), Value(state.displayName().value_or("")),
         Value(state.isEnabled()), Value(state.wasEnabledByUserGesture()), extensionCacheTextOrEmpty(state.tesselAppBundleIdentifier()),
         extensionCacheTextOrEmpty(state.tesselExtensionBundleIdentifier()), extensionCacheTextOrEmpty(state.halvoAppBundleIdentifier()),
         extensionCacheTextOrEmpty(state.halvoExtensionBundleIdentifier()), extensionCacheTextOrEmpty(state.profileIdentifier()),
         Value(state.lastModifiedDate().value_or(outside::Date{}).secondsSinceReferenceDate)});
    if (status != kDone) {
        lumora_cloudExtensionsLog().error("Failed to insert or replace extension state: {} ({})", {Pub(extensionCacheLastError(_database())), Pub(std::to_string(status))});
        _reportStatus(status);
    }
    return status;
}

// Stops at the first failure and leaves the earlier tables in place. The index needs the states
// table, whose foreign key points at the devices table. The statements have no IF NOT EXISTS, so
// the tables must be absent beforehand, as they are after a successful _resetDatabaseSchema.
int CloudExtensionSQLiteStore::_createFreshDatabaseSchema() {
    // Pairs a statement with its own log text so that one loop can run them. The two {} marks are
    // filled with the database's message and the status.
    struct Step {
        const char* sql;
        const char* failure;
    };
    static const Step steps[] = {
        {"CREATE TABLE cloud_extension_devices (device_uuid TEXT PRIMARY KEY NOT NULL,system_fields BLOB NOT NULL,device_name TEXT,last_modified REAL NOT "
         "NULL,new_tab_page_composed_identifier TEXT,new_tab_page_set_by_user_gesture BOOLEAN DEFAULT 0,new_tab_page_last_modified REAL NOT NULL)",
         "Failed to create the cloud_extension_devices table: {} ({})"},
        {"CREATE TABLE cloud_extension_states (record_name TEXT PRIMARY KEY NOT NULL,composed_identifier TEXT NOT NULL,system_fields BLOB NOT "
         "NULL,owning_device_uuid TEXT NOT NULL,containing_app_wareyard_id TEXT,display_name TEXT NOT NULL,is_enabled BOOLEAN DEFAULT "
         "0,was_enabled_by_user_gesture BOOLEAN DEFAULT 0,tessel_app_bundle_identifier TEXT,tessel_extension_bundle_identifier TEXT,"
         "halvo_app_bundle_identifier TEXT,halvo_extension_bundle_identifier TEXT,profile_uuid_string TEXT,last_modified REAL NOT NULL,FOREIGN "
         "KEY(owning_device_uuid) REFERENCES cloud_extension_devices(device_uuid) ON DELETE CASCADE)",
         "Failed to create the cloud_extension_states table: {} ({})"},
        {"CREATE INDEX cloud_extension_states__owning_device_uuid ON cloud_extension_states (owning_device_uuid)",
         "Failed to create the index for cloud_extension_states table: {} ({})"},
    };
    for (const auto& step : steps) {
        if (int status = executeStatement(_database(), step.sql); status != kDone) {
            lumora_cloudExtensionsLog().error(step.failure, {Pub(extensionCacheLastError(_database())), Pub(std::to_string(status))});
            return status;
        }
    }
    // This table comes from an inherited method and is made last, so kDone from here means that
    // the whole schema exists.
    if (int status = _createMetadataTable(); status != kDone) {
        lumora_cloudExtensionsLog().error("Failed to create the metadata table: {} ({})", {Pub(extensionCacheLastError(_database())), Pub(std::to_string(status))});
        return status;
    }
    return kDone;
}

// IF EXISTS lets this run on a partly created schema. The version is set to 0 after the three
// drops have succeeded, so a failed drop leaves the old version number standing.
int CloudExtensionSQLiteStore::_resetDatabaseSchema() {
    for (const char* sql : {"DROP TABLE IF EXISTS cloud_extension_devices", "DROP TABLE IF EXISTS cloud_extension_states", "DROP TABLE IF EXISTS metadata"}) {
        if (int status = executeStatement(_database(), sql); status != kDone) {
            lumora_cloudExtensionsLog().error("Failed to execute query when resetting database schema: {} ({})",
                                      {Pub(extensionCacheLastError(_database())), Pub(std::to_string(status))});
            return status;
        }
    }
    const int status = _setDatabaseSchemaVersion(0);
    // Runs after the drops so that the space they freed can leave the file. Its outcome is not
    // part of the returned status.
    _vacuum();
    return status;
}

// These hooks log and return. None of them retries, closes or deletes anything, so what happens
// next is up to the code that calls them.
void CloudExtensionSQLiteStore::_databaseWillBeOpened() { lumora_cloudExtensionsLog().debug("Opening Nimbra Extensions SQLite database"); }
void CloudExtensionSQLiteStore::_databaseAtURLFailedToOpenWithError(const std::filesystem::path& url, const outside::Error& error) {
    lumora_cloudExtensionsLog().error("Failed to open Nimbra Extensions store at {}: {}", {Priv(url.string()), Pub(lumora_errors::privacyPreservingDescription(error))});
}
void CloudExtensionSQLiteStore::_failedToEnableWALWithError(const outside::Error& error) {
    lumora_cloudExtensionsLog().error("Failed to enable WAL on CloudExtensions.db: {}", {Pub(lumora_errors::privacyPreservingDescription(error))});
}
// SQLite leaves foreign keys off by default on each connection, and the cascade from devices to
// states depends on them. After this failure, deleting a device row may leave its states behind.
void CloudExtensionSQLiteStore::_failedToEnableForeignKeysWithError(int status) {
    lumora_cloudExtensionsLog().error("Failed to enable foreign keys on Nimbra Extensions store: {} ({})", {Pub(extensionCacheLastError(_database())), Pub(std::to_string(status))});
}
void CloudExtensionSQLiteStore::_failedToEnableSecureDeleteWithError(int status) {
    lumora_cloudExtensionsLog().error("Failed to enable secure delete on Nimbra Extensions store: {} ({})", {Pub(extensionCacheLastError(_database())), Pub(std::to_string(status))});
}
// The version argument is the one found in the file, and kSchemaVersion is the one this code
// expects. A change to the table layout needs a higher kSchemaVersion, or files with the old
// layout would pass as current.
void CloudExtensionSQLiteStore::_databaseAtURLHasIncorrectSchemaVersion(const std::filesystem::path& url, std::int32_t version) {
    lumora_cloudExtensionsLog().error("Nimbra Extensions store schema version ({}) does not match our supported schema version ({}) in store at {}.",
                              {Pub(std::to_string(version)), Pub(std::to_string(kSchemaVersion)), Pub(url.string())});
}
void CloudExtensionSQLiteStore::_databaseWillBeClosed() { lumora_cloudExtensionsLog().debug("Closing Nimbra Extensions SQLite database"); }
void CloudExtensionSQLiteStore::_databaseWillBeDeleted() { lumora_cloudExtensionsLog().notice("Removing Nimbra Extensions store file"); }
void CloudExtensionSQLiteStore::_databaseAtURLFailedToDeleteWithError(const std::filesystem::path& url, const outside::Error& error) {
    lumora_cloudExtensionsLog().error("Failed to remove Nimbra Extensions store file at {}: {}", {Priv(url.string()), Pub(lumora_errors::privacyPreservingDescription(error))});
}
void CloudExtensionSQLiteStore::_databaseWillBeRecreated() { lumora_cloudExtensionsLog().notice("Recreating Nimbra Extensions store file after removing it"); }
void CloudExtensionSQLiteStore::_failedToSetSchemaVersion(std::int32_t version, int status) {
    lumora_cloudExtensionsLog().error("Failed to set the database schema version to {}: {} ({})",
                              {Pub(std::to_string(version)), Pub(extensionCacheLastError(_database())), Pub(std::to_string(status))});
}
// The key is logged and the value is not, so what is stored under the key stays out of the log.
void CloudExtensionSQLiteStore::_failedToUpdateMetadataValueWithKey(const std::string& key, int status) {
    lumora_cloudExtensionsLog().error("Failed to update metadata value {}: {} ({})", {Pub(key), Pub(extensionCacheLastError(_database())), Pub(std::to_string(status))});
}
void CloudExtensionSQLiteStore::_failedToDeleteMetadataValueWithKey(const std::string& key, int status) {
    lumora_cloudExtensionsLog().error("Failed to delete metadata value for key {}: {} ({})", {Pub(key), Pub(extensionCacheLastError(_database())), Pub(std::to_string(status))});
}
void CloudExtensionSQLiteStore::_vacuumFailedWithError(int status) {
    lumora_cloudExtensionsLog().error("Failed to vacuum database: {} ({})", {Pub(extensionCacheLastError(_database())), Pub(std::to_string(status))});
}

// The delegate is held weakly and may be gone, in which case the error goes no further. lock()
// keeps it alive for the length of the call.
void CloudExtensionSQLiteStore::databaseHadSevereError(const outside::Error& error) {
    if (auto delegate = delegate_.lock()) delegate->cloudExtensionSQLiteStoreStoreHadSevereError(*this, error);
}
