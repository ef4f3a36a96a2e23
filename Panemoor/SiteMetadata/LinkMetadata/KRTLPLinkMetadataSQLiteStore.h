// The SQLite file behind the link metadata cache: for every URL string the UUID of its
// archived metadata blob (several URLs may share one) and how its metadata was last fetched;
// for every UUID when a row naming it was last written, which drives least-recently-used
// eviction. The blobs are the cache's files; operations that delete UUIDs answer them so the
// cache can delete their files.
//
// Every operation is queued on the database queue and calls its completion there, always.
// Statement failures are logged and the operation answers what it has; a write's transaction
// commits what succeeded, and an orphaned UUID row it leaves is removed by the next removal
// of URL strings.
//
// Create with std::make_shared, then open through KRTSQLiteStore.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Outside/SQLite/KRTSQLiteStore.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataInfo.h"

class KRTLPLinkMetadataSQLiteStore : public KRTSQLiteStore {
public:
    using Info = std::optional<KRTLPLinkMetadataInfo>;
    using Infos = std::vector<KRTLPLinkMetadataInfo>;

    using KRTSQLiteStore::KRTSQLiteStore;

    // Records a fetch of `urlString`. A successful fetch of a URL without a UUID gets a new
    // one; a failed fetch keeps the UUID the URL had (and so its blob). Completes with the
    // new record, or with the one read first when the write failed.
    void linkAndUpdateMetadataInfoForURLString(std::string urlString, outside::Date lastFetchDate, bool lastFetchDidSucceed,
                                               bool metadataHasImage, bool lastFetchUsedWebView,
                                               std::function<void(Info)> completionHandler);
    // Gives `urlString` the metadata of `withMetadataInfoForURLString`; nothing when that has no row.
    void linkURLString(std::string urlString, std::string withMetadataInfoForURLString,
                       std::function<void(Info)> completionHandler);
    void getMetadataInfoForURLString(std::string urlString, std::function<void(Info)> completionHandler);
    // Completes with every orphaned UUID deleted, including orphans older than this call.
    void removeMetadataInfoForURLStrings(std::vector<std::string> urlStrings,
                                         std::function<void(std::vector<std::string>)> completionHandler);
    void removeAllMetadataInfoWithUUID(std::string uuidString, std::function<void(Infos)> completionHandler);
    void removeAllMetadataInfoWithCompletionHandler(std::function<void(bool)> completionHandler);
    // Evicts at most one UUID (the least recently written) with all its URL rows when there are
    // more UUIDs than `maximumNumberOfEntries`. Completes with the evicted records; nothing
    // when no oldest UUID could be read.
    void performLRUEvictionIfNecessaryWithMaximumNumberOfEntries(std::uint64_t maximumNumberOfEntries,
                                                                 std::function<void(std::optional<Infos>)> completionHandler);
    void getAllMetadataInfoWithCompletionHandler(std::function<void(Infos)> completionHandler);
    // Whether an open found version-1 rows it could not bring to version 2 (the file was
    // left as it was, and the open failed).
    bool rowsCouldNotBeUpgraded() const { return rowsCouldNotBeUpgraded_.load(); }

protected:
    std::int32_t _currentSchemaVersion() override { return 3; }
    int _createFreshDatabaseSchema() override;
    int _migrateToSchemaVersion(std::int32_t version) override;

private:
    template <typename Work>
    void performOnDatabaseQueue(Work work);
    int migrateToVersion2();
    std::atomic<bool> rowsCouldNotBeUpgraded_{false};
    // The private steps run on the database queue.
    Info fetchMetadataInfoForURLString(const std::string& urlString);
    bool setMetadataInfoForURLString(const KRTLPLinkMetadataInfo& info, const std::string& urlString);
    std::vector<std::string> deleteMetadataInfoForURLStrings(std::vector<std::string> urlStrings);
    void deleteMetadataInfoWithUUID(const std::string& uuidString);
    bool deleteAllMetadataInfo();
    std::uint64_t uuidCount();
    std::optional<Infos> deleteUUIDWithOldestTimestamp();
    Infos fetchAllMetadataInfoWithUUID(const std::string& uuidString);
    Infos fetchAllMetadataInfo();
    // Deletes `query` "IN (?, ...)" over at most the connection's parameter count of `items`,
    // after `tooManyMessage` when it had to drop some; answers the items used.
    std::vector<std::string> deleteCapped(const char* query, std::vector<std::string> items, const char* tooManyMessage,
                                          const char* failureMessage);
};
