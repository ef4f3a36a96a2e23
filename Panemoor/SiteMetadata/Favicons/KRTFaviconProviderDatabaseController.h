// The favicon store's SQLite file: which icon (by UUID) each page URL uses, what is known of
// every stored icon, and which (page URL, icon URL) pairs were rejected. Icon bytes are not
// here but in one file per UUID kept by the persistence controller, which deletes the file of
// every orphan UUID an operation reports.
//
// Every public operation is queued on the store's database queue and completes there, in the
// order submitted; a completion must not wait for another operation of the same store. No
// operation reports an error: failed statements are logged and the operation answers what it
// has (a failed read looks like an absent row). URL strings are stored as given.
//
// Create with std::make_shared, then open through KRTSQLiteStore.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Imaging/Geometry.h"
#include "Outside/SQLite/KRTSQLiteStore.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderIconInfo.h"

class KRTSQLiteStatement;

class KRTFaviconProviderDatabaseController : public KRTSQLiteStore {
public:
    using IconInfo = std::optional<KRTFaviconProviderIconInfo>;
    using OptionalString = std::optional<std::string>;

    // Lists of URLs or UUIDs go into IN statements of at most this many parameters.
    static constexpr std::size_t statementBatchSize = 500;

    using KRTSQLiteStore::KRTSQLiteStore;

    // Links the page to the icon stored under `iconURLString` (made when there is none) and
    // marks the icon as just confirmed. Completes with the icon info and the UUID of an icon
    // that no page uses any more, if the page left one.
    void linkAndUpdateTimestampForIconWithPageURLString(std::string pageURLString, std::string iconURLString,
                                                        outside::imaging::Size iconSize, bool iconHasGeneratedResolutions,
                                                        std::function<void(KRTFaviconProviderIconInfo, OptionalString orphan)> completionHandler);
    // Gives one more page an icon that is already stored; NO when the icon URL has no row.
    void linkPageURLString(std::string pageURLString, std::string toExistingIconURLString,
                           std::function<void(bool success, OptionalString orphan)> completionHandler);
    void removePageURLString(std::string pageURLString, std::function<void(OptionalString orphan)> completionHandler);
    void removePageURLStrings(std::set<std::string> pageURLStrings,
                              std::function<void(std::set<std::string> orphans)> completionHandler);
    void removeAllDataForIconUUID(std::string UUIDString, std::function<void()> completionHandler);
    void removeAllPageURLStringsWithCompletionHandler(std::function<void()> completionHandler);
    void fetchAllKnownPageURLStringsWithCompletionHandler(std::function<void(std::set<std::string>)> completionHandler);
    void iconInfoForPageURLString(std::string pageURLString, std::function<void(IconInfo)> completionHandler);
    void iconInfoForIconURLString(std::string iconURLString, std::function<void(IconInfo)> completionHandler);
    void markRejectedIconAtPageURLString(std::string pageURLString, std::string iconURLString,
                                         std::function<void(bool)> completionHandler);
    void markValidIconAtPageURLString(std::string pageURLString, std::string iconURLString,
                                      std::function<void(bool)> completionHandler);
    void rejectedResourceIconInfosForPageURLString(std::string pageURLString, std::string iconURLString,
                                                   std::function<void(std::vector<KRTFaviconProviderIconInfo>)> completionHandler);
    void firstIconUUIDMatchingPageURLStringIn(std::vector<std::string> pageURLStrings,
                                              std::function<void(OptionalString pageURLString, OptionalString UUIDString)> completionHandler);
    void firstIconInfoMatchingPageURLStringIn(std::vector<std::string> pageURLStrings,
                                              std::function<void(IconInfo)> completionHandler);
    void firstIconInfoMatchingIconURLStringIn(std::vector<std::string> iconURLStrings,
                                              std::function<void(IconInfo)> completionHandler);
    void fetchAllIconUUIDsWithCompletionHandler(std::function<void(std::set<std::string>)> completionHandler);
    // Page URLs starting with any of the prefixes (SQLite LIKE: ASCII letters match in either
    // case, "_" and "%" in a prefix are wildcards). The prefixes are bound, never spliced.
    void fetchPageURLStringsWithPrefixesIn(std::vector<std::string> prefixes,
                                           std::function<void(std::vector<std::string>)> completionHandler);

protected:
    std::int32_t _currentSchemaVersion() override { return 4; }
    int _createFreshDatabaseSchema() override;
    int _migrateToSchemaVersion(std::int32_t version) override;
    void _databaseWillClose() override;

private:
    template <typename Work>
    void performOnDatabaseQueue(Work work);
    // The private steps run on the database queue.
    OptionalString fetchIconUUIDForPageURLString(const std::string& pageURLString);
    IconInfo fetchIconInfoForIconURLString(const std::string& iconURLString);
    IconInfo fetchIconInfoForIconUUID(const std::string& UUIDString);
    // The page's icon in one statement, so one read lock serves both tables.
    IconInfo fetchIconInfoForPageURLString(const std::string& pageURLString);
    std::vector<KRTFaviconProviderIconInfo> fetchIconInfosForRejectedResources(const std::string& pageURLString,
                                                                               const std::string& iconURLString);
    std::set<std::string> fetchAllPageURLStrings();
    bool hasPageURLsForIconUUID(const std::string& UUIDString);
    void setPageURLToIconUUID(const std::string& pageURLString, const std::string& UUIDString);
    outside::Date setIconUUIDForIconURLString(const std::string& UUIDString, const std::string& iconURLString,
                                              outside::imaging::Size size, bool hasGeneratedResolutions);
    outside::Date setTimestampToNowForIconUUID(const std::string& UUIDString);
    bool setRejectedResourceForPageURL(const std::string& pageURLString, const std::string& iconURLString);
    void deletePageURL(const std::string& pageURLString);
    bool deleteRejectedResourceForPageURLStringIconURLString(const std::string& pageURLString,
                                                             const std::string& iconURLString);
    void deleteRejectedResourceForPageURLString(const std::string& pageURLString);
    void deletePageURLsWithUUIDFromPageInfo(const std::string& UUIDString);
    void deleteIconWithUUIDFromIconInfo(const std::string& UUIDString);
    void deleteAllPageAndIconEntries();
    // Runs `baseQuery` "(?1,...,?n)" over `arguments` in batches of statementBatchSize.
    void generateStatementsForQuery(const std::string& baseQuery, const std::vector<std::string>& arguments,
                                    const std::function<void(const std::shared_ptr<KRTSQLiteStatement>&)>& statementCallback);
    std::set<std::string> fetchIconUUIDsForPageURLStrings(const std::vector<std::string>& pageURLStrings);
    std::vector<std::string> findOrphansFromIconUUIDs(const std::set<std::string>& UUIDStrings);
    // Runs the query over the arguments in batches; reportFailure gets the result code of each
    // batch that did not finish and that batch's arguments joined for the log.
    void executeBatched(const std::string& baseQuery, const std::vector<std::string>& arguments,
                        const std::function<void(int, const std::string&)>& reportFailure);
    // Unlinks the page from the icon it uses; answers that icon when no page uses it any more.
    OptionalString unlinkPageFromIcon(const std::string& pageURLString, const OptionalString& previousUUID);
    // `cached` prepared on the open connection (made again after a reopen), its bindings and
    // state reset; null when it cannot be prepared.
    KRTSQLiteStatement* reusableStatement(std::shared_ptr<KRTSQLiteStatement>& cached, const char* query);

    // The lookups every favicon request makes, prepared once per connection: preparing
    // them again for each page cost more than running them. Database queue only.
    std::shared_ptr<KRTSQLiteStatement> pageUUIDStatement_;
    std::shared_ptr<KRTSQLiteStatement> iconInfoForUUIDStatement_;
    std::shared_ptr<KRTSQLiteStatement> iconInfoForPageStatement_;
};
