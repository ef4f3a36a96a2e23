#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkChangeProcessor.h"

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmark.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/UUID.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"

using outside::log::Pub;

std::string CloudBookmarkDeviceIdentifier(const KRTBookmarkDBAccess& accessor) {
    if (auto defaults = outside::Defaults::forDomain("com.zantic.Lumora.CloudBookmarks"); defaults.ok()) {
        if (auto value = (*defaults)->objectForKey("CloudBookmarksOverrideDeviceIdentifier"); value && value->asString()) {
            return *value->asString();
        }
    }
    return accessor.copyDeviceIdentifier();
}

std::string CloudBookmarkChangeProcessor::createServerSyncIDForItem(const QNBookmarkItemRef& item, const KRTBookmarkDBAccess& accessor) {
    if (accessor.itemTypeWithItem(item) == 1) {
        if (auto name = lumora_recordNameForFolderType(accessor.folderTypeWithFolder(item))) return *name;
    }
    return outside::UUID::random().uuidString();
}

void CloudBookmarkChangeProcessor::addToParentMap(const QNBookmarkItemRef& item, const std::string& recordName) {
    auto parent = accessor_.copyParentServerIdWithItem(item);
    parents_[parent && !parent->empty() ? *parent : std::string(KRTCloudBookmarkListRecordNameTopBookmark)].insert(recordName);
}

void CloudBookmarkChangeProcessor::processChanges() {
    auto& log = lumora_cloudBookmarksLog();
    changes_ = accessor_.copyChangesWithDatabase(database_, &changeToken_);
    log.debug("Processing {} changes with changeToken: {}", {Pub(changes_.size()), Pub(changeToken_)});
    std::set<std::string> processed;
    for (const auto& change : changes_) {
        switch (change.changeType) {
            case 2: {
                const std::string name = change.serverId.value_or("");
                if (name.empty()) continue;
                if (lumora_folderTypeForRecordName(name) != 0) {
                    log.error("Attempted to delete built-in record with name: {}, ignoring.", {Pub(name)});
                    accessor_.setDeletedBookmarkSyncData(std::nullopt, change, database_);
                    continue;
                }
                deleted_.insert(name);
                if (!processed.insert(name).second) {
                    log.error("Adding change of type delete for record that has already been processed: {}", {Pub(name)});
                } else {
                    log.info("Processing change of type delete for record: {}", {Pub(name)});
                }
                break;
            }
            case 1:
            case 0: {
                auto item = accessor_.copyChangedItemWithChange(change, database_);
                if (change.changeType == 1 && !change.isMove) break;
                const char* kind = change.changeType == 0 ? "add" : "modify";
                if (!item) {
                    log.error("{} change {} was provided without a corresponding changed item.",
                              {Pub(change.changeType == 0 ? "Add" : "Move"), Pub(change.generation)});
                    continue;
                }
                auto name = accessor_.copyServerIdWithItem(item);
                if (!name || name->empty()) {
                    if (change.changeType == 1) {
                        log.error("Moved item {} for change {} did not have a record ID.", {Pub(item->localID), Pub(change.generation)});
                        continue;
                    }
                    name = createServerSyncIDForItem(item, accessor_);
                    accessor_.setServerId(*name, item);
                }
                if (!processed.insert(*name).second) {
                    log.error("Adding change of type {} for record that has already been processed: {}", {Pub(kind), Pub(*name)});
                } else {
                    log.info("Processing change of type {} for record: {}", {Pub(kind), Pub(*name)});
                }
                if (change.changeType == 1) moved_.insert(*name);
                addToParentMap(item, *name);
                break;
            }
            default:
                break;
        }
        CloudBookmark::updateSyncDataGenerationsWithChange(change, database_, accessor_, updater_);
    }
    // Deletions keep their sync data in the log itself, which the generation update rewrote.
    std::int64_t token = 0;
    changes_ = accessor_.copyChangesWithDatabase(database_, &token);
    // The record names given to new items are kept from here on, whatever becomes of the sync:
    // records under those names may reach the server before a later step fails, and a name
    // rolled back would be made anew and its item sent again as a second record.
    if (savesDatabase_) accessor_.saveDatabase(database_);
}
