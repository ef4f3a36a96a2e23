#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"


std::shared_ptr<FoliosetTabCollection> FoliosetTabCollection::collectionWithConfiguration(const QNCollectionConfiguration& configuration) {
    QNBookmarkDBAccess accessor(databasePathForConfiguration(configuration));
    auto database = openCollectionDatabase(accessor);
    if (!database) return nullptr;
    return std::shared_ptr<FoliosetTabCollection>(new FoliosetTabCollection(configuration, std::move(accessor), std::move(database)));
}

std::shared_ptr<FoliosetTabCollection> FoliosetTabCollection::collectionWithDatabase(const QNCollectionConfiguration& configuration,
                                                                                    const QNBookmarkDBAccess& accessor, QNBookmarkDatabaseRef database) {
    if (!database || !database->isOpen()) return nullptr;
    auto collection = std::shared_ptr<FoliosetTabCollection>(new FoliosetTabCollection(configuration, accessor, std::move(database)));
    collection->ownsDatabase_ = false;
    return collection;
}

std::vector<QNIndexableTabGroup> FoliosetTabCollection::foldersOfSubtype(std::int64_t subtype, std::int64_t parent) const {
    std::vector<QNIndexableTabGroup> out;
    for (auto id : accessor().copyLocalIDsInFolderWithLocalID(parent, database())) {
        auto item = accessor().copyItemWithLocalID(id, database());
        if (accessor().folderTypeWithFolder(item) != subtype) continue;
        const auto title = accessor().copyValueForKey("Title", item);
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
    if (!serverID || accessor().itemTypeWithItem(sharedTabGroup) != 1) return QNBookmarkNotFoundID;
    const outside::Value title = accessor().copyValueForKey("Title", sharedTabGroup);
    auto bytes = accessor().copySyncDataWithItem(sharedTabGroup);
    auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
    const std::string link = syncData && syncData->shareRecord() ? syncData->shareRecord()->shareURL() : std::string();
    const std::string placeholderID = KRTSharedTabGroupLegacyPlaceholderServerIDPrefix + *serverID;
    QNBookmarkItemRef placeholder;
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
    return made && placeholder ? placeholder->localID : QNBookmarkNotFoundID;
}

FoliosetTabCollection::~FoliosetTabCollection() { unlockSync(); }

bool FoliosetTabCollection::lockSync() {
    if (syncLockDescriptor_ >= 0) return false;
    // A lock file of its own beside the database (never a link), so no SQLite lock is touched.
    const auto path = accessor().databasePath().string() + ".synclock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    syncLockDescriptor_ = fd;
    return true;
}

void FoliosetTabCollection::unlockSync() {
    if (syncLockDescriptor_ < 0) return;
    ::flock(syncLockDescriptor_, LOCK_UN);
    ::close(syncLockDescriptor_);
    syncLockDescriptor_ = -1;
}

bool FoliosetTabCollection::performMaintenance() {
    const auto& connection = database()->connection();
    auto ran = [&](const char* pragma) {
        const int code = _KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, pragma);
        return code == SQLITE_ROW || code == SQLITE_DONE;
    };
    const bool checkpointed = ran("PRAGMA wal_checkpoint(TRUNCATE)");
    return ran("PRAGMA optimize") && checkpointed;
}
