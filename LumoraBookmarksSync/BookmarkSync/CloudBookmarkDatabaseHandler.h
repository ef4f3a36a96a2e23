// The base of the objects that apply records to the bookmark database outside a sync (a
// migration's conversion, its saves and its downloads): an updater with neutral answers (no
// identity hash, no position, no reference applied now), the store's zone and item
// configurations, this device's identifier, and a real store for downloaded assets, which moves
// the files on a serial background queue of its own. Subclasses override what they need.
//
// The asset completions run on that queue, or at once for a missing source or destination.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAccountPropertiesStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkUpdater.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDatabase.h"

class CloudBookmarkDatabaseHandler : public CloudBookmarkUpdater {
public:
    CloudBookmarkDatabaseHandler(std::shared_ptr<CloudBookmarkStore> bookmarkStore, QNBookmarkDatabaseRef database,
                                 const KRTBookmarkDBAccess& databaseAccessor,
                                 std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore);
    ~CloudBookmarkDatabaseHandler() override = default;
    CloudBookmarkDatabaseHandler(const CloudBookmarkDatabaseHandler&) = delete;
    CloudBookmarkDatabaseHandler& operator=(const CloudBookmarkDatabaseHandler&) = delete;

    // CloudBookmarkUpdater
    std::optional<outside::Data> generateIdentityHashWithComponents(const std::vector<std::string>& components) override;
    std::optional<KRTCRDTPosition> positionForCloudBookmarkWithRecordName(const std::string& recordName) override;
    bool shouldApplyReference(const QSReference& reference, const KRTCRDTGeneration& generation, const std::string& attribute,
                              const std::string& recordName) override;
    // A source that is neither a path nor null, or no destination: AssetNotAvailable (35) at
    // once. Null removes the destination (a missing file is an error); a path replaces the
    // destination by a copy of the source file.
    void saveAssetAtURL(const outside::Value& source, const std::optional<std::string>& destination,
                        std::function<void(std::optional<outside::Error>)> completion) override;
    // The same copy on `queue`, where the completion runs too; `unavailable` is the text of the
    // error answered at once.
    static void saveAssetOnQueue(const outside::dispatch::QueuePtr& queue, const char* unavailable, const outside::Value& source,
                                 const std::optional<std::string>& destination, std::function<void(std::optional<outside::Error>)> completion);
    void readingListBookmarkDidUpdate() override {}
    std::string deviceIdentifier() override;
    QSRecordZoneID bookmarksRecordZoneID() override;
    const std::vector<CloudBookmarkItemConfiguration::Ref>& itemConfigurations() override;

    const std::shared_ptr<CloudBookmarkStore>& bookmarkStore() const { return bookmarkStore_; }
    const QNBookmarkDatabaseRef& databaseRef() const { return database_; }
    const KRTBookmarkDBAccess& databaseAccessor() const { return databaseAccessor_; }
    const std::shared_ptr<CloudBookmarkAccountPropertiesStore>& accountPropertiesStore() const { return accountPropertiesStore_; }
    const outside::dispatch::QueuePtr& internalQueue() const { return internalQueue_; }

protected:
    // The queue's label names the concrete class (what a subclass passes) and the object.
    CloudBookmarkDatabaseHandler(std::shared_ptr<CloudBookmarkStore> bookmarkStore, QNBookmarkDatabaseRef database,
                                 const KRTBookmarkDBAccess& databaseAccessor,
                                 std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore, const std::string& className);

private:
    std::shared_ptr<CloudBookmarkStore> bookmarkStore_;
    QNBookmarkDatabaseRef database_;
    // A copy: the accessor holds no more than its database's path, and the caller's may not
    // outlive this object.
    const KRTBookmarkDBAccess databaseAccessor_;
    std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore_;
    outside::dispatch::QueuePtr internalQueue_;
};
