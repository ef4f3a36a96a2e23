// The local cache of the "CloudExtensions" zone ("CloudExtensions.db"): one row per device with
// its new tab page choice, one row per extension state, and the zone's server change token.
// Deleting a device row deletes its states. Statuses are SQLite result codes (101 success,
// 14 not open, 1 a stored row could not be rebuilt).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionRecords.h"
#include "LumoraBookmarksSync/SQLite/SkyledgerSQLiteStore.h"

class CloudExtensionSQLiteStore;

class CloudExtensionSQLiteStoreDelegate {
public:
    virtual ~CloudExtensionSQLiteStoreDelegate() = default;
    // Called on the store's queue.
    virtual void cloudExtensionSQLiteStoreStoreHadSevereError(CloudExtensionSQLiteStore& store, const outside::Error& error) = 0;
};

class CloudExtensionSQLiteStore final : public SkyledgerSQLiteStore {
public:
    static constexpr std::int32_t kSchemaVersion = 8;

    CloudExtensionSQLiteStore(std::filesystem::path databaseURL, QSRecordZoneID cloudExtensionsRecordZoneID);

    void setDelegate(std::weak_ptr<CloudExtensionSQLiteStoreDelegate> delegate) { delegate_ = std::move(delegate); }

    // Every device with its states, or nothing (not open, or a device's states failed to load).
    void loadCloudExtensionData(std::function<void(std::optional<std::vector<CloudExtensionDevice>>)> handler);
    void loadCloudExtensionDevice(std::string deviceUUIDString, bool includeCloudExtensionStates,
                                  std::function<void(std::optional<CloudExtensionDevice>)> handler);
    // Keys are device UUIDs and state record names, mixed. An empty list answers 101 at once
    // on the caller's thread.
    void deleteRecordsWithPrimaryKeys(std::vector<std::string> keys, std::function<void(int status)> handler);
    void saveCloudExtensionDevices(std::vector<CloudExtensionDevice> devices, std::vector<CloudExtensionState> states,
                                   std::function<void(int status)> handler);

protected:
    int _resetDatabaseSchema() override;
    int _createFreshDatabaseSchema() override;
    std::int32_t _currentSchemaVersion() override { return kSchemaVersion; }
    void _databaseWillBeOpened() override;
    void _databaseAtURLFailedToOpenWithError(const std::filesystem::path& url, const outside::Error& error) override;
    void _failedToEnableWALWithError(const outside::Error& error) override;
    void _failedToEnableForeignKeysWithError(int status) override;
    void _failedToEnableSecureDeleteWithError(int status) override;
    void _databaseAtURLHasIncorrectSchemaVersion(const std::filesystem::path& url, std::int32_t version) override;
    void _databaseWillBeClosed() override;
    void _databaseWillBeDeleted() override;
    void _databaseAtURLFailedToDeleteWithError(const std::filesystem::path& url, const outside::Error& error) override;
    void _databaseWillBeRecreated() override;
    void _failedToSetSchemaVersion(std::int32_t version, int status) override;
    void _failedToUpdateMetadataValueWithKey(const std::string& key, int status) override;
    void _failedToDeleteMetadataValueWithKey(const std::string& key, int status) override;
    void _vacuumFailedWithError(int status) override;
    void databaseHadSevereError(const outside::Error& error) override;

private:
    std::optional<std::vector<CloudExtensionDevice>> _loadDevices();
    std::optional<CloudExtensionDevice> _loadDeviceWithUUIDString(const std::string& uuid);
    int _loadExtensionStatesForDevice(CloudExtensionDevice& device);
    int _saveDevice(const CloudExtensionDevice& device);
    int _saveExtensionState(const CloudExtensionState& state);

    const QSRecordZoneID cloudExtensionsRecordZoneID_;
    std::weak_ptr<CloudExtensionSQLiteStoreDelegate> delegate_;
};
