/*
 * Keeps a local SQLite copy of the cloud tab devices, their tabs and the close requests, so that
 * they can be rebuilt as records without a fetch. Calls on the store post a block to the database
 * queue, check there that the database is open, run the underscored helpers and answer on that
 * queue; an empty delete or save answers at once on the caller's thread. Devices are the parent
 * rows: tabs and close requests refer to them, so devices are written first and tabs are loaded
 * per device. The container flag read or set through the store goes into the devices and tabs it
 * builds, so it has to be settled before a load. The shim at the end stands between callers and a
 * store, forwards calls one way and delegate events the other, and answers by itself while
 * disabled.
 */
#include "LumoraBookmarksSync/CloudTabs/CloudTabSQLiteStore.h"

#include <algorithm>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAttributeValueTransformer.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteRowEnumerator.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

using outside::Value;
using outside::log::Priv;
using outside::log::Pub;

namespace {

// Gives empty text without a database handle, so the failure callbacks below can build their log
// line even then.
std::string tabCacheLastError(const std::shared_ptr<KRTSQLiteDatabase>& database) { return database ? database->lastErrorMessage() : std::string(); }

// An absent string becomes a default Value and not empty text, which keeps "no title" apart from
// an empty title.
Value tabCacheText(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }
// Treats empty text like a missing value. It guards the columns a record can't be built without:
// UUIDs and URLs.
std::optional<std::string> tabCacheNonEmpty(std::optional<std::string> s) { return s && !s->empty() ? s : std::nullopt; }

// Ends the use of a row enumerator's statement. Call it on each way out of a query, early returns
// included, and only after the last result code and the needed columns have been read.
void tabCacheFinish(KRTSQLiteRowEnumerator& rows) {
    if (rows.statement()) rows.statement()->invalidate();
}

// Columns from the name on: name, has duplicate name, ephemeral, last modified, type identifier.
CloudTabDeviceParameters tabCacheDeviceParameters(const std::string& uuid, const KRTSQLiteRow& row, int nameColumn) {
    // Both device queries share this code because their columns run in the same order from the
    // name on. The query for all devices passes 2, so the date is read from column 5 and the type
    // identifier from 6; the query for one device passes 1 and reads them from 4 and 5. The date
    // is filled in from the column in either case, so a device saved without one comes back with
    // the default date.
    CloudTabDeviceParameters p;
    p.deviceUUIDString = uuid;
    p.deviceName = row.stringAtIndex(nameColumn);
    p.hasDuplicateName = row.boolAtIndex(nameColumn + 1);
    p.ephemeralDevice = row.boolAtIndex(nameColumn + 2);
    p.lastModified = outside::Date{row.doubleAtIndex(nameColumn + 3)};
    p.deviceTypeIdentifier = row.stringAtIndex(nameColumn + 4);
    return p;
}

// Columns are read by index: 0 and 1 in _loadDevices, 2 to 6 in tabCacheDeviceParameters. A column
// added or moved here has to be changed there too.
constexpr const char* kTabCacheDevicesQuery =
    "SELECT device_uuid, system_fields, device_name, has_duplicate_device_name, is_ephemeral_device, last_modified, device_type_identifier FROM "
    "cloud_tab_devices";
// Leaves out the UUID, which the caller already has, so each index is one lower than in the query
// above.
constexpr const char* kTabCacheDeviceQuery =
    "SELECT system_fields, device_name, has_duplicate_device_name, is_ephemeral_device, last_modified, device_type_identifier FROM cloud_tab_devices "
    "WHERE device_uuid = ?";
// The order matters to _loadCloseRequests, which reads by index; url is the address of the tab to
// close.
constexpr const char* kTabCacheCloseRequestsQuery = "SELECT close_request_uuid, system_fields, destination_device_uuid, url, tab_uuid FROM cloud_tab_close_requests";

}  // namespace

// Puts tabs with a position first, in position order, and tabs without one after them, ordered by
// UUID. For example, tabs a (no position), b (second position), c (first position) and d (no
// position) come out as c, b, a, d. Tabs with equal positions keep the order they came in, as the
// sort is stable.
void lumora_sortCloudTabs(std::vector<CloudTab>& tabs) {
    std::stable_sort(tabs.begin(), tabs.end(), [](const CloudTab& a, const CloudTab& b) {
        const auto& pa = a.position();
        const auto& pb = b.position();
        if (!pa && !pb) return a.tabUUIDString() < b.tabUUIDString();
        // Exactly one of the two has a position here, and that one goes first.
        if (!pa || !pb) return static_cast<bool>(pa);
        // Equal positions must give false both ways round, since the sort needs a strict ordering;
        // so only Ascending counts as "before".
        return pa->compare(*pb) == KRTComparisonResult::Ascending;
    });
}

// The zone is kept because each record rebuilt from a row needs it along with the stored system
// fields.
CloudTabSQLiteStore::CloudTabSQLiteStore(std::filesystem::path databaseURL, QSRecordZoneID zone)
    : SkyledgerSQLiteStore(std::move(databaseURL), "com.zantic.Lumora.CloudBookmarks.CloudTabSQLiteStore"), cloudTabsRecordZoneID_(std::move(zone)) {}

// The two versions stand for two table layouts: 8 has the topic_title column in cloud_tabs, 7
// doesn't. Turning the feature on or off therefore makes an existing file's version differ from
// the expected one. The create, load and save code for tabs tests the same feature and must stay
// in step with this number.
std::int32_t CloudTabSQLiteStore::schemaVersion() { return KRTFeatureAvailability::isTabClusteringSyncEnabled() ? 8 : 7; }

// Queue blocks capture this pointer, which keeps the store alive until they have run. The store
// must already be owned by a shared_ptr, or shared_from_this throws.
std::shared_ptr<CloudTabSQLiteStore> CloudTabSQLiteStore::_self() { return std::static_pointer_cast<CloudTabSQLiteStore>(shared_from_this()); }

// Answers the two lists separately. No device list means that the database isn't open or that a
// device's tabs couldn't be loaded; an empty list means that no usable device row was found.
void CloudTabSQLiteStore::loadCloudTabData(LoadDataHandler handler) {
    databaseQueue()->async([self = _self(), handler = std::move(handler)] {
        if (!self->_isDatabaseOpen()) return handler(std::nullopt, std::nullopt);
        std::optional<std::vector<CloudTabDevice>> devices = self->_loadDevices();
        lumora_cloudTabsLog().info("Loaded {} cloud tab devices", {Pub(std::to_string(devices->size()))});
        for (auto& device : *devices) {
            // One device whose tabs can't be built drops the whole device list, so the caller
            // never takes a partial set of tabs for the full one.
            if (self->_loadTabsForDevice(device) != skyledger_sqlite::kDone) {
                devices.reset();
                break;
            }
        }
        // Close requests are loaded even when the device list was dropped, as they don't depend on
        // it.
        handler(std::move(devices), self->_loadCloseRequests());
    });
}

// Loads one device together with its sorted tabs. The answer is nothing when the database is
// closed, the row is missing or has no system fields, or the device or one of its tabs can't be
// built.
void CloudTabSQLiteStore::loadCloudTabDevice(std::string uuid, std::function<void(std::optional<CloudTabDevice>)> handler) {
    databaseQueue()->async([self = _self(), uuid = std::move(uuid), handler = std::move(handler)] {
        if (!self->_isDatabaseOpen()) return handler(std::nullopt);
        auto rows = skyledger_sqlite::fetchRows(self->_database(), kTabCacheDeviceQuery, {Value(uuid)});
        auto row = rows.nextObject();
        if (!row) {
            // No row can mean an unknown UUID or a failed read. The result code tells them apart,
            // so it is handed on before the statement is invalidated.
            self->_reportStatus(rows.lastResultCode());
            tabCacheFinish(rows);
            return handler(std::nullopt);
        }
        auto systemFields = row->dataAtIndex(0);
        if (!systemFields || systemFields->empty()) {
            lumora_cloudTabsLog().error("Found a device without system fields in the database.");
            tabCacheFinish(rows);
            return handler(std::nullopt);
        }
        // Copies the remaining columns out of the row first, because the next line ends the
        // statement the row came from.
        const auto parameters = tabCacheDeviceParameters(uuid, *row, 1);
        tabCacheFinish(rows);
        auto device = CloudTabDevice::cloudTabDeviceWithParameters(parameters, systemFields, self->cloudTabsRecordZoneID_, self->usesMorwenContainer_);
        if (device && self->_loadTabsForDevice(*device) != skyledger_sqlite::kDone) device.reset();
        handler(std::move(device));
    });
}

// The keys don't say what kind of record they name, so each is tried against the devices, then the
// tabs, then the close requests, until a table loses a row. Deleting a device also removes its
// tabs and the close requests sent to it, through the cascading foreign keys.
void CloudTabSQLiteStore::deleteRecordsWithPrimaryKeys(std::vector<std::string> keys, StatusHandler handler) {
    if (keys.empty()) return handler(skyledger_sqlite::kDone);
    databaseQueue()->async([self = _self(), keys = std::move(keys), handler = std::move(handler)] {
        if (!self->_isDatabaseOpen()) return handler(skyledger_sqlite::kCantOpen);
        const auto& database = self->_database();
        for (const auto& key : keys) {
            bool deleted = false;
            for (const char* sql : {"DELETE FROM cloud_tab_devices WHERE device_uuid = ?", "DELETE FROM cloud_tabs WHERE tab_uuid = ?"}) {
                // A DELETE that matches nothing also ends with kDone, so the count of changed rows
                // decides whether the key was found. For a close request's key both statements
                // here finish with 0 changes, and the third DELETE below removes it.
                if (skyledger_sqlite::executeStatement(database, sql, {Value(key)}) == skyledger_sqlite::kDone && database->changes() > 0) {
                    deleted = true;
                    break;
                }
            }
            if (deleted) continue;
            // Reached when neither table above gave up a row. A key that is in no table at all
            // simply matches nothing here, which isn't an error.
            const int status = skyledger_sqlite::executeStatement(database, "DELETE FROM cloud_tab_close_requests WHERE close_request_uuid = ?", {Value(key)});
            if (status != skyledger_sqlite::kDone) {
                lumora_cloudTabsLog().error("Failed to delete device, tab, or close request: {} ({})", {Pub(tabCacheLastError(database)), Pub(std::to_string(status))});
                self->_reportStatus(status);
            }
        }
        handler(skyledger_sqlite::kDone);
    });
}

// Writes the three lists row by row, stops at the first row that fails and answers with its
// status. Tabs held inside a device are not written along with it: they have to be passed in the
// tab list as well.
void CloudTabSQLiteStore::saveCloudTabDevices(std::vector<CloudTabDevice> devices, std::vector<CloudTab> tabs, std::vector<CloudTabCloseRequest> closeRequests,
                                              StatusHandler handler) {
    if (devices.empty() && tabs.empty() && closeRequests.empty()) return handler(skyledger_sqlite::kDone);
    databaseQueue()->async([self = _self(), devices = std::move(devices), tabs = std::move(tabs), closeRequests = std::move(closeRequests),
                            handler = std::move(handler)] {
        if (!self->_isDatabaseOpen()) return handler(skyledger_sqlite::kCantOpen);
        // Devices have to come first: a tab or close request refers to its device's row by foreign
        // key, so a new device and its tabs can be saved in one call only in this order.
        for (const auto& device : devices) {
            if (int status = self->_saveDevice(device); status != skyledger_sqlite::kDone) return handler(status);
        }
        for (const auto& tab : tabs) {
            if (int status = self->_saveTab(tab); status != skyledger_sqlite::kDone) return handler(status);
        }
        for (const auto& request : closeRequests) {
            if (int status = self->_saveCloseRequest(request); status != skyledger_sqlite::kDone) return handler(status);
        }
        handler(skyledger_sqlite::kDone);
    });
}

// Reads the stored choice of container and also remembers it in the store, where later loads pick
// it up for the devices and tabs they build. With a closed database the answer is false with
// kCantOpen, and false is remembered.
void CloudTabSQLiteStore::getUseMorwenContainerForSyncing(std::function<void(bool, int)> handler) {
    databaseQueue()->async([self = _self(), handler = std::move(handler)] {
        if (!self->_isDatabaseOpen()) {
            self->usesMorwenContainer_ = false;
            return handler(false, skyledger_sqlite::kCantOpen);
        }
        // Any stored value other than 0 counts as yes; the setter below writes 1 or 0.
        const bool uses = self->_metadataInt64ValueForKey("use_morwen_container") != 0;
        self->usesMorwenContainer_ = uses;
        handler(uses, skyledger_sqlite::kDone);
    });
}

// Remembers the choice in the store and queues its write to the metadata table, so that it
// outlasts the process. The handler may be empty here, unlike in the load and save calls.
void CloudTabSQLiteStore::setUseMorwenContainerForSyncing(bool uses, StatusHandler handler) {
    usesMorwenContainer_ = uses;
    databaseQueue()->async([self = _self(), uses, handler = std::move(handler)] {
        const int status = self->_isDatabaseOpen() ? self->_setMetadataInt64Value(uses ? 1 : 0, "use_morwen_container") : skyledger_sqlite::kCantOpen;
        if (handler) handler(status);
    });
}

// Builds the devices without their tabs; the caller adds those with _loadTabsForDevice. A row
// without a UUID or system fields is logged and skipped, and the other devices still load. Like
// the other underscored load and save helpers, it has to run on the database queue with the
// database open.
std::vector<CloudTabDevice> CloudTabSQLiteStore::_loadDevices() {
    std::vector<CloudTabDevice> devices;
    auto rows = skyledger_sqlite::fetchRows(_database(), kTabCacheDevicesQuery);
    while (auto row = rows.nextObject()) {
        auto uuid = tabCacheNonEmpty(row->stringAtIndex(0));
        if (!uuid) {
            lumora_cloudTabsLog().error("Found a device without a UUID in the database.");
            continue;
        }
        auto systemFields = row->dataAtIndex(1);
        if (!systemFields || systemFields->empty()) {
            lumora_cloudTabsLog().error("Found a device without system fields in the database.");
            continue;
        }
        if (auto device = CloudTabDevice::cloudTabDeviceWithParameters(tabCacheDeviceParameters(*uuid, *row, 2), systemFields, cloudTabsRecordZoneID_,
                                                                       usesMorwenContainer_)) {
            devices.push_back(std::move(*device));
        }
    }
    // The loop ends the same way after the last row and after a failed read, so the result code is
    // passed on to be looked at.
    _reportStatus(rows.lastResultCode());
    tabCacheFinish(rows);
    return devices;
}

// Reads the device's tabs, sorts them and replaces the device's tab list. Unlike a bad device or
// close request row, a tab that can't be built isn't skipped: the method returns kError and leaves
// the device's list untouched.
int CloudTabSQLiteStore::_loadTabsForDevice(CloudTabDevice& device) {
    const std::string uuid = device.deviceUUIDString();
    // topic_title is added at the end so that columns 0 to 9 keep their index whether or not the
    // feature is on.
    const std::string sql = std::string("SELECT tab_uuid, system_fields, position, title, url, is_pinned, is_showing_reader, reader_scroll_position_page_index, "
                                        "scene_id, last_viewed_time") +
                            (KRTFeatureAvailability::isTabClusteringSyncEnabled() ? ", topic_title" : "") + " FROM cloud_tabs WHERE device_uuid = ?";
    auto rows = skyledger_sqlite::fetchRows(_database(), sql, {Value(uuid)});
    std::vector<CloudTab> tabs;
    while (auto row = rows.nextObject()) {
        auto tab = _cloudTabFromRow(*row, uuid);
        if (!tab) {
            tabCacheFinish(rows);
            return skyledger_sqlite::kError;
        }
        tabs.push_back(std::move(*tab));
    }
    _reportStatus(rows.lastResultCode());
    tabCacheFinish(rows);
    // The query has no ORDER BY, and positions are stored as compressed data that SQL can't
    // compare, so the order is made here.
    lumora_sortCloudTabs(tabs);
    device.setTabs(std::move(tabs));
    return skyledger_sqlite::kDone;
}

// Rebuilds a tab from one row of the query in _loadTabsForDevice. UUID, system fields, position
// and URL are required, and the first one missing gives nothing; the title, scene and topic may be
// absent.
std::optional<CloudTab> CloudTabSQLiteStore::_cloudTabFromRow(const KRTSQLiteRow& row, const std::string& deviceUUIDString) {
    auto uuid = tabCacheNonEmpty(row.stringAtIndex(0));
    if (!uuid) {
        lumora_cloudTabsLog().error("Found a tab without a UUID in the database.");
        return std::nullopt;
    }
    auto systemFields = row.dataAtIndex(1);
    if (!systemFields || systemFields->empty()) {
        lumora_cloudTabsLog().error("Found a tab without system fields in the database.");
        return std::nullopt;
    }
    auto positionData = row.dataAtIndex(2);
    // Undoes the packing done in _saveTab. A missing column becomes a default Value, so it fails
    // the dictionary test below just like data that doesn't unpack to a dictionary.
    const Value positionDictionary = positionData ? CloudBookmarkCompressedJSONValueTransformer::jsonDictionaryTransformer()->reverseTransformedValue(QSRecordValue(*positionData))
                                                  : Value();
    if (!positionDictionary.isDictionary()) {
        lumora_cloudTabsLog().error("Found a tab without a position dictionary in the database.");
        return std::nullopt;
    }
    auto position = KRTCRDTPosition::fromDictionaryRepresentation(positionDictionary);
    if (!position) {
        lumora_cloudTabsLog().error("Couldn't create a tab's position from the position dictionary in the database.");
        return std::nullopt;
    }
    auto url = tabCacheNonEmpty(row.stringAtIndex(4));
    if (!url) {
        lumora_cloudTabsLog().error("Found a tab without a URL in the database.");
        return std::nullopt;
    }
    // The constructor takes the tab's UUID before the device's, both plain strings, so swapping
    // them would still compile.
    CloudTabParameters p(*uuid, deviceUUIDString, row.stringAtIndex(8), *url);
    p.title = row.stringAtIndex(3);
    p.pinned = row.boolAtIndex(5);
    p.showingReader = row.boolAtIndex(6);
    // _saveTab writes 0 when there is no page index, so 0 is read back as none: a saved 3 returns
    // as 3, while both none and 0 return as none.
    if (const std::int64_t index = row.int64AtIndex(7); index != 0) p.readerScrollPositionPageIndex = index;
    p.lastViewedTime = row.doubleAtIndex(9);
    p.position = std::move(position);
    // Column 10 is in the result only when the query was built with the feature on, so this test
    // has to match the one in _loadTabsForDevice.
    if (KRTFeatureAvailability::isTabClusteringSyncEnabled()) p.topicTitle = row.stringAtIndex(10);
    return CloudTab::cloudTabWithParameters(p, systemFields, cloudTabsRecordZoneID_, usesMorwenContainer_);
}

// Returns the requests that can be built; a row with a gap is logged and skipped without affecting
// the rest.
std::vector<CloudTabCloseRequest> CloudTabSQLiteStore::_loadCloseRequests() {
    std::vector<CloudTabCloseRequest> requests;
    auto rows = skyledger_sqlite::fetchRows(_database(), kTabCacheCloseRequestsQuery);
    while (auto row = rows.nextObject()) {
        // Checked in this order; the first gap skips the row.
        auto requestUUID = tabCacheNonEmpty(row->stringAtIndex(0));
        auto systemFields = row->dataAtIndex(1);
        auto destination = tabCacheNonEmpty(row->stringAtIndex(2));
        auto url = tabCacheNonEmpty(row->stringAtIndex(3));
        auto tabUUID = tabCacheNonEmpty(row->stringAtIndex(4));
        // Names only the first gap: a row without a destination and without a URL logs the
        // destination message alone. When the result is null, all five values are present, which
        // is what allows them to be dereferenced below.
        const char* gap = !requestUUID                          ? "Found a close request without a request UUID in the database."
                          : !systemFields || systemFields->empty() ? "Found a close request without system fields in the database."
                          : !destination                        ? "Found a close request without a destination device UUID in the database."
                          : !url                                ? "Found a close request without a tab URL in the database."
                          : !tabUUID                            ? "Found a close request without a tab UUID in the database."
                                                                : nullptr;
        if (gap) {
            lumora_cloudTabsLog().error(gap);
            continue;
        }
        auto request = CloudTabCloseRequest::cloudTabCloseRequestWithTabUUIDString(*tabUUID, *url, *destination, *requestUUID, systemFields, cloudTabsRecordZoneID_);
        // Complete columns aren't enough: the system fields must also name this same request in
        // this zone, or no request comes back.
        if (!request) {
            lumora_cloudTabsLog().error("Failed to create a CloudTabCloseRequest from the database.");
            continue;
        }
        requests.push_back(std::move(*request));
    }
    _reportStatus(rows.lastResultCode());
    tabCacheFinish(rows);
    return requests;
}

// Inserts the device row or updates it in place. The last_modified column is NOT NULL, so a device
// without a date is stored with the default date.
int CloudTabSQLiteStore::_saveDevice(const CloudTabDevice& device) {
    // The upsert matters: INSERT OR REPLACE would delete the old row first, and with foreign keys
    // enabled that would cascade to the device's tabs and close requests. ?1 to ?7 reuse the
    // values already bound for the insert, so the argument list stays at seven and its order
    // serves both halves.
    const int status = skyledger_sqlite::executeStatement(
        _database(),
        "INSERT INTO cloud_tab_devices (device_uuid, system_fields, device_name, has_duplicate_device_name, is_ephemeral_device, last_modified, "
        "device_type_identifier)VALUES (?, ?, ?, ?, ?, ?, ?)ON CONFLICT(device_uuid) DO UPDATE SET device_uuid = ?1, system_fields = ?2, device_name = ?3, "
        "has_duplicate_device_name = ?4, is_ephemeral_device = ?5, last_modified = ?6, device_type_identifier = ?7",
        {Value(device.deviceUUIDString()), Value(lumora_encodedSystemFieldsData(device.record())), tabCacheText(device.deviceName()),
         Value(device.hasDuplicateName()), Value(device.isEphemeralDevice()), Value(device.lastModified().value_or(outside::Date{}).secondsSinceReferenceDate),
         tabCacheText(device.deviceTypeIdentifier())});
    if (status != skyledger_sqlite::kDone) {
        lumora_cloudTabsLog().error("Failed to insert or replace device: {} ({})", {Pub(tabCacheLastError(_database())), Pub(std::to_string(status))});
        _reportStatus(status);
    }
    return status;
}

// Replacing the whole row does no harm here, since no table refers to cloud_tabs. The owning
// device's row must already exist for the foreign key to hold.
int CloudTabSQLiteStore::_saveTab(const CloudTab& tab) {
    const bool clustering = KRTFeatureAvailability::isTabClusteringSyncEnabled();
    // The columns, placeholders and arguments must agree in number and order: eleven, or twelve
    // with the topic. The reader flag comes before the pinned flag here, while the SELECT in
    // _loadTabsForDevice has them the other way round, so indexes can't be carried from one
    // statement to the other.
    const std::string sql = std::string("INSERT OR REPLACE INTO cloud_tabs (tab_uuid, system_fields, device_uuid, position, title, url, is_showing_reader, is_pinned, "
                                        "reader_scroll_position_page_index, scene_id, last_viewed_time") +
                            (clustering ? ", topic_title" : "") + ")VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?" + (clustering ? ", ?" : "") + ")";
    // Stays a default Value when the tab has no position or it can't be packed. The column is NOT
    // NULL and _cloudTabFromRow refuses a row without a readable position, so a tab needs one to
    // be cached and read back.
    Value position;
    if (tab.position()) {
        if (auto stored = CloudBookmarkCompressedJSONValueTransformer::jsonDictionaryTransformer()->transformedValue(tab.position()->dictionaryRepresentation())) {
            if (const auto* data = stored->asData()) position = Value(*data);
        }
    }
    std::vector<Value> arguments{Value(tab.tabUUIDString()),
                                 Value(lumora_encodedSystemFieldsData(tab.record())),
                                 Value(tab.owningDeviceUUIDString()),
                                 std::move(position),
                                 tabCacheText(tab.title()),
                                 tabCacheText(tab.urlString()),
                                 Value(tab.isShowingReader()),
                                 Value(tab.isPinned()),
                                 Value(tab.readerScrollPositionPageIndex().value_or(0)),
                                 tabCacheText(tab.owningSceneID()),
                                 Value(tab.lastViewedTime())};
    // Goes last because topic_title is the last column in the statement above.
    if (clustering) arguments.push_back(tabCacheText(tab.topicTitle()));
    const int status = skyledger_sqlite::executeStatement(_database(), sql, arguments);
    if (status != skyledger_sqlite::kDone) {
        lumora_cloudTabsLog().error("Failed to insert or replace tab: {} ({})", {Pub(tabCacheLastError(_database())), Pub(std::to_string(status))});
        _reportStatus(status);
    }
    return status;
}

// Stores the request under its own UUID, so saving it again replaces the earlier row. Its
// destination device must already have a row, as the table refers to it by foreign key.
int CloudTabSQLiteStore::_saveCloseRequest(const CloudTabCloseRequest& request) {
    const int status = skyledger_sqlite::executeStatement(
        _database(), "INSERT OR REPLACE INTO cloud_tab_close_requests (close_request_uuid, system_fields, destination_device_uuid, url, tab_uuid)VALUES (?, ?, ?, ?, ?)",
        {Value(request.requestUUIDString()), Value(lumora_encodedSystemFieldsData(request.record())), Value(request.destinationDeviceUUIDString()),
         tabCacheText(request.tabURLString()), tabCacheText(request.tabUUIDString())});
    if (status != skyledger_sqlite::kDone) {
        lumora_cloudTabsLog().error("Failed to insert or replace close request: {} ({})", {Pub(tabCacheLastError(_database())), Pub(std::to_string(status))});
        _reportStatus(status);
    }
    return status;
}

// Creates the tables in an empty database and stops at the first failure with its status. The
// cascades declared here are what deleteRecordsWithPrimaryKeys relies on to clear a deleted
// device's tabs and requests, and SQLite carries them out only on a connection with foreign keys
// enabled. A change to the columns needs a new number in schemaVersion, or older files would still
// look current.
int CloudTabSQLiteStore::_createFreshDatabaseSchema() {
    const std::string tabsTable = std::string("CREATE TABLE cloud_tabs (tab_uuid TEXT PRIMARY KEY NOT NULL,system_fields BLOB NOT NULL,device_uuid TEXT NOT NULL,"
                                              "position BLOB NOT NULL,title TEXT,url TEXT NOT NULL,is_showing_reader BOOLEAN DEFAULT 0,is_pinned BOOLEAN DEFAULT 0,"
                                              "reader_scroll_position_page_index INTEGER,scene_id TEXT,last_viewed_time REAL DEFAULT 0,") +
                                  (KRTFeatureAvailability::isTabClusteringSyncEnabled() ? "topic_title TEXT," : "") +
                                  "FOREIGN KEY(device_uuid) REFERENCES cloud_tab_devices(device_uuid) ON DELETE CASCADE)";
    // Each statement is paired with its own log message. The index serves the lookup by
    // device_uuid in _loadTabsForDevice and spares the cascade a scan of all tabs when a device is
    // deleted.
    const std::pair<std::string, const char*> steps[] = {
        {"CREATE TABLE cloud_tab_devices (device_uuid TEXT PRIMARY KEY NOT NULL,system_fields BLOB NOT NULL,device_name TEXT,device_type_identifier TEXT,"
         "has_duplicate_device_name BOOLEAN DEFAULT 0,is_ephemeral_device BOOLEAN DEFAULT 0,last_modified REAL NOT NULL)",
         "Failed to create the cloud_tab_devices table: {} ({})"},
        {tabsTable, "Failed to create the cloud_tabs table: {} ({})"},
        {"CREATE INDEX cloud_tabs__device_uuid ON cloud_tabs (device_uuid)", "Failed to create the index for cloud_tabs table: {} ({})"},
        {"CREATE TABLE cloud_tab_close_requests (close_request_uuid TEXT PRIMARY KEY NOT NULL,system_fields BLOB NOT NULL,destination_device_uuid TEXT NOT NULL,"
         "url TEXT NOT NULL,tab_uuid TEXT NOT NULL,FOREIGN KEY(destination_device_uuid) REFERENCES cloud_tab_devices(device_uuid) ON DELETE CASCADE)",
         "Failed to create the cloud_tab_close_requests table: {} ({})"},
    };
    for (const auto& [sql, failure] : steps) {
        if (int status = skyledger_sqlite::executeStatement(_database(), sql); status != skyledger_sqlite::kDone) {
            lumora_cloudTabsLog().error(failure, {Pub(tabCacheLastError(_database())), Pub(std::to_string(status))});
            return status;
        }
    }
    if (int status = _createMetadataTable(); status != skyledger_sqlite::kDone) {
        lumora_cloudTabsLog().error("Failed to create the metadata table: {} ({})", {Pub(tabCacheLastError(_database())), Pub(std::to_string(status))});
        return status;
    }
    return skyledger_sqlite::kDone;
}

// Drops all four tables and sets the version to 0, which is neither of the supported versions. IF
// EXISTS lets it run on a partly built schema. A failed drop returns before the version is
// touched.
int CloudTabSQLiteStore::_resetDatabaseSchema() {
    for (const char* sql : {"DROP TABLE IF EXISTS cloud_tab_devices", "DROP TABLE IF EXISTS cloud_tabs", "DROP TABLE IF EXISTS cloud_tab_close_requests",
                            "DROP TABLE IF EXISTS metadata"}) {
        if (int status = skyledger_sqlite::executeStatement(_database(), sql); status != skyledger_sqlite::kDone) {
            lumora_cloudTabsLog().error("Failed to execute query when resetting database schema: {} ({})", {Pub(tabCacheLastError(_database())), Pub(std::to_string(status))});
            return status;
        }
    }
    // The status of this write is the method's result; the vacuum after it, which rebuilds the
    // file without the space the dropped tables took, doesn't change that.
    const int status = _setDatabaseSchemaVersion(0);
    _vacuum();
    return status;
}

void CloudTabSQLiteStore::_databaseWillBeOpened() { lumora_cloudTabsLog().debug("Opening Nimbra Tabs SQLite database"); }
// The path is logged as private because it can contain a user's folder name; the error goes
// through privacyPreservingDescription before it is logged as public.
void CloudTabSQLiteStore::_databaseAtURLFailedToOpenWithError(const std::filesystem::path& url, const outside::Error& error) {
    lumora_cloudTabsLog().error("Failed to open Nimbra Tabs store at {}: {}", {Priv(url.string()), Pub(lumora_errors::privacyPreservingDescription(error))});
}
void CloudTabSQLiteStore::_failedToEnableWALWithError(const outside::Error& error) {
    lumora_cloudTabsLog().error("Failed to enable WAL on CloudTabs.db: {}", {Pub(lumora_errors::privacyPreservingDescription(error))});
}
void CloudTabSQLiteStore::_failedToEnableForeignKeysWithError(int status) {
    lumora_cloudTabsLog().error("Failed to enable foreign keys on Nimbra Tabs store: {} ({})", {Pub(tabCacheLastError(_database())), Pub(std::to_string(status))});
}
void CloudTabSQLiteStore::_failedToEnableSecureDeleteWithError(int status) {
    lumora_cloudTabsLog().error("Failed to enable secure delete on Nimbra Tabs store: {} ({})", {Pub(tabCacheLastError(_database())), Pub(std::to_string(status))});
}
void CloudTabSQLiteStore::_databaseAtURLHasIncorrectSchemaVersion(const std::filesystem::path& url, std::int32_t version) {
    lumora_cloudTabsLog().error("Nimbra Tabs store schema version ({}) does not match our supported schema version ({}) in store at {}.",
                                {Pub(std::to_string(version)), Pub(std::to_string(schemaVersion())), Pub(url.string())});
}
void CloudTabSQLiteStore::_databaseWillBeClosed() { lumora_cloudTabsLog().debug("Closing Nimbra Tabs SQLite database"); }
void CloudTabSQLiteStore::_databaseWillBeDeleted() { lumora_cloudTabsLog().notice("Removing Nimbra Tabs store file"); }
void CloudTabSQLiteStore::_databaseAtURLFailedToDeleteWithError(const std::filesystem::path& url, const outside::Error& error) {
    lumora_cloudTabsLog().error("Failed to remove Nimbra Tabs store file at {}: {}", {Priv(url.string()), Pub(lumora_errors::privacyPreservingDescription(error))});
}
void CloudTabSQLiteStore::_databaseWillBeRecreated() { lumora_cloudTabsLog().notice("Recreating Nimbra Tabs store file after removing it"); }
void CloudTabSQLiteStore::_failedToSetSchemaVersion(std::int32_t version, int status) {
    lumora_cloudTabsLog().error("Failed to set the database schema version to {}: {} ({})",
                                {Pub(std::to_string(version)), Pub(tabCacheLastError(_database())), Pub(std::to_string(status))});
}
void CloudTabSQLiteStore::_failedToUpdateMetadataValueWithKey(const std::string& key, int status) {
    lumora_cloudTabsLog().error("Failed to update metadata value {}: {} ({})", {Pub(key), Pub(tabCacheLastError(_database())), Pub(std::to_string(status))});
}
void CloudTabSQLiteStore::_failedToDeleteMetadataValueWithKey(const std::string& key, int status) {
    lumora_cloudTabsLog().error("Failed to delete metadata value for key {}: {} ({})", {Pub(key), Pub(tabCacheLastError(_database())), Pub(std::to_string(status))});
}
void CloudTabSQLiteStore::_vacuumFailedWithError(int status) {
    lumora_cloudTabsLog().error("Failed to vacuum database: {} ({})", {Pub(tabCacheLastError(_database())), Pub(std::to_string(status))});
}

// Passes the error on to the delegate, which is held weakly: if it is gone, the call does nothing.
void CloudTabSQLiteStore::databaseHadSevereError(const outside::Error& error) {
    if (auto delegate = delegate_.lock()) delegate->cloudTabLocalStoreHadSevereError(*this, error);
}

// MARK: - The shim

std::shared_ptr<CloudTabLocalStoreShim> CloudTabLocalStoreShim::make(std::shared_ptr<CloudTabLocalStore> cloudTabLocalStore) {
    // Done in two steps because the store's delegate has to be a shared pointer to the finished
    // shim. CloudTabSQLiteStore locks its delegate before each use and so doesn't own it, which
    // keeps the pair from holding each other alive.
    std::shared_ptr<CloudTabLocalStoreShim> shim(new CloudTabLocalStoreShim(std::move(cloudTabLocalStore)));
    shim->cloudTabLocalStore_->setDelegate(shim);
    return shim;
}

void CloudTabLocalStoreShim::openDatabaseIfNecessary() {
    // While the shim is disabled the store isn't asked to open, so this call doesn't touch the
    // database file.
    if (!disabled_) cloudTabLocalStore_->openDatabaseIfNecessary();
}

void CloudTabLocalStoreShim::closeDatabaseWithCompletionHandler(std::function<void()> handler) {
    // A disabled shim still calls the handler, at once and on the caller's thread, so a caller
    // waiting for it can go on. The handler may be empty.
    if (disabled_) return handler ? handler() : void();
    cloudTabLocalStore_->closeDatabaseWithCompletionHandler(std::move(handler));
}

void CloudTabLocalStoreShim::deleteDatabaseWithCompletionHandler(std::function<void()> handler) {
    if (disabled_) return handler ? handler() : void();
    cloudTabLocalStore_->deleteDatabaseWithCompletionHandler(std::move(handler));
}

void CloudTabLocalStoreShim::loadCloudTabData(LoadDataHandler handler) {
    // The same answer that CloudTabSQLiteStore gives when its database isn't open, so callers need
    // no separate case for a disabled shim.
    if (disabled_) return handler(std::nullopt, std::nullopt);
    cloudTabLocalStore_->loadCloudTabData(std::move(handler));
}

void CloudTabLocalStoreShim::loadCloudTabDevice(std::string uuid, std::function<void(std::optional<CloudTabDevice>)> handler) {
    if (disabled_) return handler(std::nullopt);
    cloudTabLocalStore_->loadCloudTabDevice(std::move(uuid), std::move(handler));
}

void CloudTabLocalStoreShim::deleteRecordsWithPrimaryKeys(std::vector<std::string> keys, StatusHandler handler) {
    // Answers kDone although nothing is deleted: with the cache disabled there is nothing to keep
    // up to date, and the caller carries on as after a normal delete.
    if (disabled_) return handler(skyledger_sqlite::kDone);
    cloudTabLocalStore_->deleteRecordsWithPrimaryKeys(std::move(keys), std::move(handler));
}

void CloudTabLocalStoreShim::saveCloudTabDevices(std::vector<CloudTabDevice> devices, std::vector<CloudTab> tabs, std::vector<CloudTabCloseRequest> closeRequests,
                                                 StatusHandler handler) {
    // The records are dropped and reported as done, so kDone from a disabled shim doesn't mean
    // that they can be loaded later.
    if (disabled_) return handler(skyledger_sqlite::kDone);
    cloudTabLocalStore_->saveCloudTabDevices(std::move(devices), std::move(tabs), std::move(closeRequests), std::move(handler));
}

void CloudTabLocalStoreShim::getServerChangeTokenDataWithCompletionHandler(std::function<void(std::optional<outside::Data>)> handler) {
    // Without a stored token the caller gets none, the same as if no token had been saved.
    if (disabled_) return handler(std::nullopt);
    cloudTabLocalStore_->getServerChangeTokenDataWithCompletionHandler(std::move(handler));
}

void CloudTabLocalStoreShim::setServerChangeTokenData(std::optional<outside::Data> data, StatusHandler handler) {
    if (disabled_) return handler ? handler(skyledger_sqlite::kDone) : void();
    cloudTabLocalStore_->setServerChangeTokenData(std::move(data), std::move(handler));
}

void CloudTabLocalStoreShim::getUseMorwenContainerForSyncing(std::function<void(bool, int)> handler) {
    // The status matches that of a closed CloudTabSQLiteStore but the flag doesn't: the shim
    // answers true where the store answers false.
    if (disabled_) return handler(true, skyledger_sqlite::kCantOpen);
    cloudTabLocalStore_->getUseMorwenContainerForSyncing(std::move(handler));
}

void CloudTabLocalStoreShim::setUseMorwenContainerForSyncing(bool uses, StatusHandler handler) {
    // Unlike the other writes, this one answers kCantOpen while disabled, so the caller learns
    // that the choice wasn't stored.
    if (disabled_) return handler ? handler(skyledger_sqlite::kCantOpen) : void();
    cloudTabLocalStore_->setUseMorwenContainerForSyncing(uses, std::move(handler));
}

// Hands the event on with the shim as the sender, since the shim and not the wrapped store is what
// its delegate works with. Events are dropped while the shim is disabled or when the delegate is
// gone.
void CloudTabLocalStoreShim::cloudTabLocalStoreDidOpen(CloudTabLocalStore&) {
    if (disabled_) return;
    if (auto delegate = delegate_.lock()) delegate->cloudTabLocalStoreDidOpen(*this);
}

void CloudTabLocalStoreShim::cloudTabLocalStoreHadSevereError(CloudTabLocalStore&, const outside::Error& error) {
    if (disabled_) return;
    if (auto delegate = delegate_.lock()) delegate->cloudTabLocalStoreHadSevereError(*this, error);
}
