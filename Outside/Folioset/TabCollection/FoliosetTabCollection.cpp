/*
 * Reads and writes profiles and tab groups as titled folders of the bookmark tree. Both listings
 * go through foldersOfSubtype, which filters the direct children of one parent, and both kinds of
 * creation go through createTitledFolder, so they share one notion of what such a folder is.
 * initWithConfiguration hands out a collection only once its database is open, and the other
 * methods use the handle without testing it. The placeholder of a shared tab group is built
 * separately, because it also needs server IDs, a link tab and writes that go unrecorded.
 */
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"

bool QNIsTabGroupFolder(const KRTBookmarkDBAccess& accessor, const QNBookmarkItemRef& item) {
    // The null test has to come before localID is read. The item type is tested beside the folder
    // type because QNTabGroupFolderSubtype is 0, which a bookmark answers too.
    return item && item->localID != BookmarksRootID && accessor.itemTypeWithItem(item) == 1 && accessor.folderTypeWithFolder(item) == QNTabGroupFolderSubtype;
}

std::shared_ptr<FoliosetTabCollection> FoliosetTabCollection::initWithConfiguration(const QNCollectionConfiguration& configuration) {
    QNBookmarkDBAccess accessor(databasePathForConfiguration(configuration));
    auto database = openCollectionDatabase(accessor, true);
    if (!database) return nullptr;
    // Plain new is used because std::make_shared cannot reach a protected constructor. The
    // accessor is moved only after it has opened the database.
    std::shared_ptr<FoliosetTabCollection> collection(new FoliosetTabCollection(configuration, std::move(accessor), std::move(database)));
    observeLocalChanges(collection);
    return collection;
}

std::vector<QNIndexableTabGroup> FoliosetTabCollection::foldersOfSubtype(std::int64_t subtype, std::int64_t parent) const {
    std::vector<QNIndexableTabGroup> out;
    // A missing child list is treated as an empty one, so callers get an empty vector in both
    // cases.
    for (auto id : accessor().copyLocalIDsInFolderWithLocalID(parent, database()).value_or(std::vector<std::int64_t>{})) {
        auto item = accessor().copyItemWithLocalID(id, database());
        // Bookmarks answer folder type 0 too: only folders count.
        if (accessor().itemTypeWithItem(item) != 1 || accessor().folderTypeWithFolder(item) != subtype) continue;
        const auto title = accessor().copyValueForKey("Title", item);
        // A folder without a UUID or a text title is still listed, with an empty string in that
        // place; callers that need one of them filter afterwards.
        out.push_back({id, accessor().copyUUIDWithItem(item).value_or(""), title.asString() ? *title.asString() : ""});
    }
    return out;
}

std::vector<QNIndexableProfile> FoliosetTabCollection::indexableProfiles() const {
    std::vector<QNIndexableProfile> out;
    for (auto& folder : foldersOfSubtype(QNProfileFolderSubtype, BookmarksRootID)) {
        out.push_back({folder.identifier, std::move(folder.uuid), std::move(folder.displayTitle)});
    }
    return out;
}

std::vector<QNIndexableTabGroup> FoliosetTabCollection::indexableNamedTabGroupsInDefaultProfile() const {
    auto groups = foldersOfSubtype(QNTabGroupFolderSubtype, BookmarksRootID);
    // The remaining groups keep their order: titles "Work", "" and "Trip" leave "Work" and "Trip".
    std::erase_if(groups, [](const auto& group) { return group.displayTitle.empty(); });
    return groups;
}

QNBookmarkItemRef FoliosetTabCollection::createTitledFolder(std::int64_t subtype, std::int64_t parent, const std::string& title) {
    QNBookmarkItemRef folder;
    // One transaction, so a folder never exists without its title.
    performDatabaseUpdatesWithTransaction(
        [&] {
            folder = accessor().createFolder(subtype, parent, -1, database());
            return folder && accessor().setValue(outside::Value(title), "Title", folder);
        },
        false);
    // The reference can be set even though writing the title failed, so the item type decides what
    // the caller gets, not the pointer alone.
    return accessor().itemTypeWithItem(folder) == 1 ? folder : nullptr;
}

QNBookmarkItemRef FoliosetTabCollection::createProfile(const std::string& title) {
    return createTitledFolder(QNProfileFolderSubtype, BookmarksRootID, title);
}

QNBookmarkItemRef FoliosetTabCollection::createTabGroup(const std::string& title, std::int64_t profileLocalID) {
    return createTitledFolder(QNTabGroupFolderSubtype, profileLocalID, title);
}

std::int64_t FoliosetTabCollection::createLegacyPlaceholderTabGroupBookmarksForSharedTabGroup(const QNBookmarkItemRef& sharedTabGroup) {
    const auto serverID = accessor().copyServerIdWithItem(sharedTabGroup);
    // Without a server ID no placeholder ID can be formed, so this returns before anything is
    // written.
    if (!serverID || accessor().itemTypeWithItem(sharedTabGroup) != 1) return QNBookmarkNotFoundID;
    const outside::Value title = accessor().copyValueForKey("Title", sharedTabGroup);
    auto bytes = accessor().copySyncDataWithItem(sharedTabGroup);
    auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
    // Missing sync data, unreadable sync data and a missing share record all end in an empty link,
    // which is no failure: the placeholder is then made without a tab.
    const std::string link = syncData && syncData->shareRecord() ? syncData->shareRecord()->shareURL() : std::string();
    // Server ID "abc" gives "SharedTabGroupLegacyPlaceholder_abc" for the folder and
    // "SharedTabGroupLegacyPlaceholder_abc/Link" for its tab. Being derived, the ID also finds the
    // placeholder of an earlier call.
    const std::string placeholderID = KRTSharedTabGroupLegacyPlaceholderServerIDPrefix + *serverID;
    QNBookmarkItemRef placeholder;
    // The placeholder lives on the server only: its making is no local change to send.
    QNBookmarkDatabaseLocalChangesNotRecorded quiet(database());
    const bool made = performDatabaseUpdatesWithTransaction(
        [&] {
            // One left by an earlier attempt is made anew.
            if (auto earlier = accessor().copyItemWithServerId(placeholderID, database()); earlier && !accessor().deleteItemWithoutTombstone(earlier)) return false;
            placeholder = accessor().createFolder(QNTabGroupFolderSubtype, BookmarksRootID, -1, database());
            if (!placeholder || !accessor().setServerId(placeholderID, placeholder) || !accessor().setValue(title, "Title", placeholder)) return false;
            if (link.empty()) return true;
            auto tab = accessor().createBookmark(0, placeholder->localID, -1, database());
            return tab && accessor().setServerId(placeholderID + "/Link", tab) && accessor().setValue(title, "Title", tab) &&
                   accessor().setValue(outside::Value(link), "URL", tab);
        },
        false);
    // A step that fails after the folder was created leaves the reference set, so the
    // transaction's result has to be tested as well.
    return made && placeholder ? placeholder->localID : QNBookmarkNotFoundID;
}
