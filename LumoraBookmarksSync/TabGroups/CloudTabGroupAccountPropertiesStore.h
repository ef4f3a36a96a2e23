// The bookmark engine's account questions and expired-token walk, answered from the tab group
// collection instead of the bookmark database: the account hashes live in the collection, and
// the walk lists the collection's items.
//
// Main queue only, as the collection.
#pragma once

#include <memory>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAccountPropertiesStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkExpiredChangeTokenHandler.h"
#include "Outside/Folioset/TabCollection/FoliosetCollection.h"

class CloudTabGroupAccountPropertiesStore : public CloudBookmarkAccountPropertiesStore {
public:
    CloudTabGroupAccountPropertiesStore(std::shared_ptr<LumoraAccountStore> accountStore, std::shared_ptr<FoliosetCollection> collection);

    // The collection is open for its whole life.
    bool isDatabaseOpen() const override { return true; }
    std::optional<outside::Data> accountHash() const override;
    void setAccountHash(const std::optional<outside::Data>& hash) override;
    std::optional<outside::Data> deprecatedUsernameAccountHash() const override;
    const std::shared_ptr<FoliosetCollection>& collection() const { return collection_; }

private:
    std::shared_ptr<FoliosetCollection> collection_;
};

class CloudTabGroupExpiredChangeTokenHandler : public CloudBookmarkExpiredChangeTokenHandler {
public:
    explicit CloudTabGroupExpiredChangeTokenHandler(std::shared_ptr<FoliosetCollection> collection);

    std::vector<std::string> serverIDsInFolderWithServerID(const std::string& serverID) override;
    bool itemWithServerIDIsFolder(const std::string& serverID) override;
    const std::shared_ptr<FoliosetCollection>& collection() const { return collection_; }

private:
    std::shared_ptr<FoliosetCollection> collection_;
};
