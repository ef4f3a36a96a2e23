#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkChangeProcessor.h"

#include <algorithm>
#include <unordered_map>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmark.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/UUID.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"

using outside::log::Pub;

namespace {

// The log holds one entry per write, so an item made and then named, or edited twice, since the
// last sync has several. They are taken as one change of the item (an addition when one of them
// is, with the attributes and the move of all), at the place of the first: each entry on its
// own would raise the item's generations, prepare its record against the attributes of all of
// them, and find every other entry's attributes reported as unused or unraised on a sync that
// goes well. A deletion stays a change of its own, and so does anything after it.
std::vector<QNBookmarkChange> changesByItem(std::vector<QNBookmarkChange> logged) {
    std::vector<QNBookmarkChange> changes;
    changes.reserve(logged.size());
    std::unordered_map<std::int64_t, std::size_t> pending;
    for (auto& change : logged) {
        if (change.changeType != 0 && change.changeType != 1) {
            pending.erase(change.localID);
            changes.push_back(std::move(change));
            continue;
        }
        const auto [at, first] = pending.try_emplace(change.localID, changes.size());
        if (first) {
            changes.push_back(std::move(change));
            continue;
        }
        auto& into = changes[at->second];
        into.changeType = std::min(into.changeType, change.changeType);
        into.isMove = into.isMove || change.isMove;
        into.modifiedAttributes |= change.modifiedAttributes;
        if (change.itemSubtype) into.itemSubtype = change.itemSubtype;
        if (change.serverId && !change.serverId->empty()) into.serverId = std::move(change.serverId);
    }
    return changes;
}

}  // namespace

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
    changes_ = changesByItem(accessor_.copyChangesWithDatabase(database_, &changeToken_));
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
    changes_ = changesByItem(accessor_.copyChangesWithDatabase(database_, &token));
    // The record names given to new items are kept from here on, whatever becomes of the sync:
    // records under those names may reach the server before a later step fails, and a name
    // rolled back would be made anew and its item sent again as a second record.
    if (savesDatabase_) accessor_.saveDatabase(database_);
}
