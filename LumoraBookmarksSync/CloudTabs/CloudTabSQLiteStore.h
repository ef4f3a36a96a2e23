// The local cache of the "CloudTabs" zone ("CloudTabs.db"): the devices, each device's open
// tabs, the close requests devices send each other, the zone's server change token, and
// whether cloud tab sync uses the end-to-end (Morwen) container. The cache keeps what it is
// given, deletes by primary key and rebuilds value objects from rows; deleting a device row
// deletes its tabs and the close requests addressed to it.
//
// `CloudTabLocalStore` is what an engine sees of the cache; `CloudTabLocalStoreShim` stands
// between one engine and the cache so that the engine can be cut off while the cache is
// replaced. Statuses are SQLite result codes: 101 success, 14 not open, 1 a row could not be
// rebuilt.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/CloudTabs/CloudTabRecords.h"
#include "LumoraBookmarksSync/SQLite/SkyledgerSQLiteStore.h"
#include "Outside/Base/Error.h"

class CloudTabLocalStore;
class KRTSQLiteRow;

class CloudTabLocalStoreDelegate {
public:
    virtual ~CloudTabLocalStoreDelegate() = default;
    virtual void cloudTabLocalStoreDidOpen(CloudTabLocalStore&) {}
    virtual void cloudTabLocalStoreHadSevereError(CloudTabLocalStore&, const outside::Error&) {}
};

class CloudTabLocalStore {
public:
    using LoadDataHandler = std::function<void(std::optional<std::vector<CloudTabDevice>>, std::optional<std::vector<CloudTabCloseRequest>>)>;
    using StatusHandler = std::function<void(int status)>;

    virtual ~CloudTabLocalStore() = default;
    virtual void openDatabaseIfNecessary() = 0;
    virtual void closeDatabaseWithCompletionHandler(std::function<void()> handler) = 0;
    virtual void deleteDatabaseWithCompletionHandler(std::function<void()> handler) = 0;
    virtual void loadCloudTabData(LoadDataHandler handler) = 0;
    virtual void loadCloudTabDevice(std::string uuid, std::function<void(std::optional<CloudTabDevice>)> handler) = 0;
    // Keys of devices, tabs or close requests, mixed.
    virtual void deleteRecordsWithPrimaryKeys(std::vector<std::string> keys, StatusHandler handler) = 0;
    virtual void saveCloudTabDevices(std::vector<CloudTabDevice> devices, std::vector<CloudTab> tabs, std::vector<CloudTabCloseRequest> closeRequests,
                                     StatusHandler handler) = 0;
    virtual void getServerChangeTokenDataWithCompletionHandler(std::function<void(std::optional<outside::Data>)> handler) = 0;
    virtual void setServerChangeTokenData(std::optional<outside::Data> data, StatusHandler handler) = 0;
    virtual void getUseMorwenContainerForSyncing(std::function<void(bool uses, int status)> handler) = 0;
    virtual void setUseMorwenContainerForSyncing(bool uses, StatusHandler handler) = 0;
    virtual std::shared_ptr<CloudTabLocalStoreDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<CloudTabLocalStoreDelegate> delegate) = 0;
};

// Tabs in position order; tabs without a position last, by UUID.
void lumora_sortCloudTabs(std::vector<CloudTab>& tabs);

class CloudTabSQLiteStore : public SkyledgerSQLiteStore, public CloudTabLocalStore {
public:
    CloudTabSQLiteStore(std::filesystem::path databaseURL, QSRecordZoneID cloudTabsRecordZoneID);

    // 8 with tab clustering sync (the schema gains the topic title), else 7.
    static std::int32_t schemaVersion();

    void openDatabaseIfNecessary() override { SkyledgerSQLiteStore::openDatabaseIfNecessary(); }
    void closeDatabaseWithCompletionHandler(std::function<void()> handler) override {
        SkyledgerSQLiteStore::closeDatabaseWithCompletionHandler(std::move(handler));
    }
    void deleteDatabaseWithCompletionHandler(std::function<void()> handler) override {
        SkyledgerSQLiteStore::deleteDatabaseWithCompletionHandler(std::move(handler));
    }
    void getServerChangeTokenDataWithCompletionHandler(std::function<void(std::optional<outside::Data>)> handler) override {
        SkyledgerSQLiteStore::getServerChangeTokenDataWithCompletionHandler(std::move(handler));
    }
    void setServerChangeTokenData(std::optional<outside::Data> data, StatusHandler handler) override {
        SkyledgerSQLiteStore::setServerChangeTokenData(std::move(data), std::move(handler));
    }

    // Nothing for the devices when a tab row of any device cannot be rebuilt; the close
    // requests are loaded either way.
    void loadCloudTabData(LoadDataHandler handler) override;
    void loadCloudTabDevice(std::string uuid, std::function<void(std::optional<CloudTabDevice>)> handler) override;
    // An empty list answers 101 at once on the caller's thread; failed deletes are only logged.
    void deleteRecordsWithPrimaryKeys(std::vector<std::string> keys, StatusHandler handler) override;
    // Nothing to save answers 101 at once on the caller's thread. Stops at the first failure;
    // what was written before it stays.
    void saveCloudTabDevices(std::vector<CloudTabDevice> devices, std::vector<CloudTab> tabs, std::vector<CloudTabCloseRequest> closeRequests,
                             StatusHandler handler) override;
    void getUseMorwenContainerForSyncing(std::function<void(bool uses, int status)> handler) override;
    // The flag the store builds devices and tabs with changes at once.
    void setUseMorwenContainerForSyncing(bool uses, StatusHandler handler) override;
    std::shared_ptr<CloudTabLocalStoreDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CloudTabLocalStoreDelegate> delegate) override { delegate_ = std::move(delegate); }

protected:
    int _resetDatabaseSchema() override;
    int _createFreshDatabaseSchema() override;
    std::int32_t _currentSchemaVersion() override { return schemaVersion(); }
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
    std::shared_ptr<CloudTabSQLiteStore> _self();
    std::vector<CloudTabDevice> _loadDevices();
    int _loadTabsForDevice(CloudTabDevice& device);
    std::optional<CloudTab> _cloudTabFromRow(const KRTSQLiteRow& row, const std::string& deviceUUIDString);
    std::vector<CloudTabCloseRequest> _loadCloseRequests();
    int _saveDevice(const CloudTabDevice& device);
    int _saveTab(const CloudTab& tab);
    int _saveCloseRequest(const CloudTabCloseRequest& request);

    const QSRecordZoneID cloudTabsRecordZoneID_;
    std::atomic<bool> usesMorwenContainer_{false};
    std::weak_ptr<CloudTabLocalStoreDelegate> delegate_;
};

// One engine's way to the cache. Once disabled it answers every call itself, at once, and
// never touches the cache again, so an engine being replaced cannot read or write a cache that
// is being deleted.
class CloudTabLocalStoreShim : public CloudTabLocalStore,
                               public CloudTabLocalStoreDelegate,
                               public std::enable_shared_from_this<CloudTabLocalStoreShim> {
public:
    // Becomes the cache's delegate, in place of any earlier shim.
    static std::shared_ptr<CloudTabLocalStoreShim> make(std::shared_ptr<CloudTabLocalStore> cloudTabLocalStore);

    const std::shared_ptr<CloudTabLocalStore>& cloudTabLocalStore() const { return cloudTabLocalStore_; }
    bool disabled() const { return disabled_; }
    void setDisabled(bool disabled) { disabled_ = disabled; }

    void openDatabaseIfNecessary() override;
    void closeDatabaseWithCompletionHandler(std::function<void()> handler) override;
    void deleteDatabaseWithCompletionHandler(std::function<void()> handler) override;
    void loadCloudTabData(LoadDataHandler handler) override;
    void loadCloudTabDevice(std::string uuid, std::function<void(std::optional<CloudTabDevice>)> handler) override;
    void deleteRecordsWithPrimaryKeys(std::vector<std::string> keys, StatusHandler handler) override;
    void saveCloudTabDevices(std::vector<CloudTabDevice> devices, std::vector<CloudTab> tabs, std::vector<CloudTabCloseRequest> closeRequests,
                             StatusHandler handler) override;
    void getServerChangeTokenDataWithCompletionHandler(std::function<void(std::optional<outside::Data>)> handler) override;
    void setServerChangeTokenData(std::optional<outside::Data> data, StatusHandler handler) override;
    void getUseMorwenContainerForSyncing(std::function<void(bool uses, int status)> handler) override;
    void setUseMorwenContainerForSyncing(bool uses, StatusHandler handler) override;
    std::shared_ptr<CloudTabLocalStoreDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CloudTabLocalStoreDelegate> delegate) override { delegate_ = std::move(delegate); }

    void cloudTabLocalStoreDidOpen(CloudTabLocalStore& store) override;
    void cloudTabLocalStoreHadSevereError(CloudTabLocalStore& store, const outside::Error& error) override;

private:
    explicit CloudTabLocalStoreShim(std::shared_ptr<CloudTabLocalStore> store) : cloudTabLocalStore_(std::move(store)) {}

    std::atomic<bool> disabled_{false};
    std::weak_ptr<CloudTabLocalStoreDelegate> delegate_;
    const std::shared_ptr<CloudTabLocalStore> cloudTabLocalStore_;
};
