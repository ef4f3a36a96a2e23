/*
 * Forwards account hash reads and writes, and questions about folders, to the collection whose
 * ownership both classes share. Each method tolerates a null collection: reads answer no value, an
 * empty list or false, and a write is dropped without a report.
 */
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupAccountPropertiesStore.h"

CloudTabGroupAccountPropertiesStore::CloudTabGroupAccountPropertiesStore(std::shared_ptr<LumoraAccountStore> accountStore,
                                                                         std::shared_ptr<FoliosetCollection> collection)
    : CloudBookmarkAccountPropertiesStore(std::move(accountStore)), collection_(std::move(collection)) {}

std::optional<outside::Data> CloudTabGroupAccountPropertiesStore::accountHash() const {
    return collection_ ? collection_->accountHash() : std::nullopt;
}

void CloudTabGroupAccountPropertiesStore::setAccountHash(const std::optional<outside::Data>& hash) {
    // An empty hash is passed on like any other value, so the collection, not this class, decides
    // what it means.
    if (collection_) collection_->updateAccountHash(hash);
}

std::optional<outside::Data> CloudTabGroupAccountPropertiesStore::deprecatedUsernameAccountHash() const {
    return collection_ ? collection_->deprecatedUsernameAccountHash() : std::nullopt;
}

CloudTabGroupExpiredChangeTokenHandler::CloudTabGroupExpiredChangeTokenHandler(std::shared_ptr<FoliosetCollection> collection)
    : collection_(std::move(collection)) {}

std::vector<std::string> CloudTabGroupExpiredChangeTokenHandler::serverIDsInFolderWithServerID(const std::string& serverID) {
    return collection_ ? collection_->serverIDsInFolderWithServerID(serverID, true) : std::vector<std::string>{};
}

bool CloudTabGroupExpiredChangeTokenHandler::itemWithServerIDIsFolder(const std::string& serverID) {
    if (!collection_) return false;
    auto item = collection_->bookmarkWithServerID(serverID, true);
    // An ID the collection does not find also answers false, so false alone does not tell a
    // missing item from one that is not a folder.
    return item && collection_->accessor().itemTypeWithItem(item) == 1;
}
