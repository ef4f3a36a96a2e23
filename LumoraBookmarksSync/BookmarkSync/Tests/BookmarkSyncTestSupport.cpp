/*
 * Gives sync tests whole devices, each with a database file and an asset directory, that meet
 * through an in-process server. A test changes bookmarks by title, runs a sync or migration that
 * drives the main queue until it answers, then compares trees as text. Changes go through edit,
 * which locks and saves, and inspections through read, which does neither. Titles are the only
 * handle on items, so a test needs distinct ones to reach the item it means.
 */
#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <map>

#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"

namespace bookmark_sync_testing {

using outside::Value;

namespace {

QSOperationGroup testGroup() {
    QSOperationGroup group;
    group.name = "CloudBookmarks.test";
    return group;
}

std::optional<std::string> titleOf(const KRTBookmarkDBAccess& accessor, const QNBookmarkItemRef& item) {
    auto v = accessor.copyValueForKey("Title", item);
    if (auto s = v.asString()) return *s;
    return std::nullopt;
}

// Depth first, testing an item before what it holds, so the first of several equal titles in
// tree() order wins. An untitled item matches no title, not even an empty one.
QNBookmarkItemRef findByTitle(const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db, std::int64_t folder, const std::string& title) {
    for (auto id : accessor.copyLocalIDsInFolderWithLocalID(folder, db).value_or(std::vector<std::int64_t>{})) {
        auto item = accessor.copyItemWithLocalID(id, db);
        if (titleOf(accessor, item) == title) return item;
        if (auto found = findByTitle(accessor, db, id, title)) return found;
    }
    return nullptr;
}

// An empty title means the root and "Bar" the built-in bar, without a search. For other titles the
// first match decides: if it is a bookmark, the answer is QNBookmarkNotFoundID.
std::int64_t folderID(const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db, const std::string& title) {
    if (title.empty()) return BookmarksRootID;
    if (title == "Bar") return BookmarksBarID;
    auto item = findByTitle(accessor, db, BookmarksRootID, title);
    if (!item || accessor.itemTypeWithItem(item) != 1) return QNBookmarkNotFoundID;
    return item->localID;
}

// A bar holding folder F, with a at the default URL and b at another one, u, gives "Bar[F[a
// b<u>]]". Built-in folders go by fixed names, so their stored titles cannot make two trees
// differ. An untitled item shows as "?" and its server ID.
void describe(const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db, std::int64_t folder, std::string& out) {
    bool first = true;
    for (auto id : accessor.copyLocalIDsInFolderWithLocalID(folder, db).value_or(std::vector<std::int64_t>{})) {
        auto item = accessor.copyItemWithLocalID(id, db);
        if (!first) out += ' ';
        first = false;
        if (id == BookmarksBarID) out += "Bar";
        else if (id == BookmarksMenuID) out += "Menu";
        else if (id == BookmarksReadingListID) out += "ReadingList";
        else out += titleOf(accessor, item).value_or("?" + accessor.copyServerIdWithItem(item).value_or(""));
        if (accessor.itemTypeWithItem(item) == 1) {
            out += '[';
            describe(accessor, db, id, out);
            out += ']';
        } else if (const auto url = accessor.copyValueForKey("URL", item); url.asString() && *url.asString() != "https://example.com/") {
            out += "<" + *url.asString() + ">";
        }
    }
}

// Parents come before their children. An untitled folder adds nothing itself but is still walked.
void collect(const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db, std::int64_t folder, bool foldersOnly,
             std::vector<std::string>& out) {
    for (auto id : accessor.copyLocalIDsInFolderWithLocalID(folder, db).value_or(std::vector<std::int64_t>{})) {
        auto item = accessor.copyItemWithLocalID(id, db);
        const bool isFolder = accessor.itemTypeWithItem(item) == 1;
        if (auto title = titleOf(accessor, item); title && (isFolder || !foldersOnly)) out.push_back(*title);
        if (isFolder) collect(accessor, db, id, foldersOnly, out);
    }
}

}  // namespace

// File names are built from account and name, so devices sharing a directory need names of their
// own; the same pair again reaches the same database file.
SyncDevice::SyncDevice(const std::shared_ptr<outside::nimbra::NimbraServer>& server, const std::string& account, const std::string& name,
                       const std::filesystem::path& directory, const TransportWrapper& wrapTransport, const DatabaseWrapper& wrapDatabase)
    : accessor_(directory / (account + "-" + name + ".db")) {
    QSContainerOptions options;
    options.assetCacheDirectory = directory / ("assets-" + account + "-" + name);
    auto transport = outside::nimbra::makeInProcessTransport(server, *server->provisionDevice(account, name));
    if (wrapTransport) transport = wrapTransport(std::move(transport));
    auto container = QSContainer::make("com.zantic.Lumora.Bookmarks", std::move(transport), options);
    arbiter_ = std::make_shared<CloudBookmarkDatabaseLockArbiter>(accessor_);
    std::shared_ptr<CloudBookmarkDatabaseCoordinating> database = arbiter_;
    // Only the sync coordinator gets the wrapper. edit and read use accessor_ directly, so what a
    // wrapper does affects syncing but not the test's own changes.
    if (wrapDatabase) database = wrapDatabase(arbiter_);
    coordinator_ = CloudBookmarkSyncCoordinator::make(CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, container),
                                                      std::move(database), accounts_);
}

std::uint64_t SyncDevice::sync() {
    // Stands until the completion overwrites it, so 99 coming back means no answer was recorded.
    std::uint64_t result = 99;
    runMainUntilFinished([&](std::function<void()> finished) {
        coordinator_->beginSyncing(testGroup(), testGroup(), [&result, finished](std::uint64_t r, std::optional<outside::Error>) {
            result = r;
            finished();
        });
    });
    return result;
}

bool SyncDevice::migrate() {
    bool success = false;
    runMainUntilFinished([&](std::function<void()> finished) {
        coordinator_->startCoordinatingMigration(testGroup(), [&success, finished](bool ok) {
            success = ok;
            finished();
        });
    });
    return success;
}

// ASSERT_TRUE returns from the function and so needs a void one, which is why callers collect
// results in captured variables. When the open fails the callback never runs, and they return
// their initial false or empty value.
void SyncDevice::edit(const std::function<void(const KRTBookmarkDBAccess&, const QNBookmarkDatabaseRef&)>& edit) const {
    auto db = accessor_.createDatabase();
    ASSERT_TRUE(accessor_.openDatabase(db));
    edit(accessor_, db);
    ASSERT_TRUE(accessor_.closeDatabase(db, true));
}

bool SyncDevice::addBookmark(const std::string& parent, const std::string& title, const std::string& url) const {
    bool done = false;
    edit([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) {
        auto item = a.createBookmark(0, folderID(a, db, parent), -1, db);
        done = item && a.setValue(Value(title), "Title", item) && a.setValue(Value(url), "URL", item);
    });
    return done;
}

bool SyncDevice::addFolder(const std::string& parent, const std::string& title) const {
    bool done = false;
    edit([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) {
        auto item = a.createFolder(0, folderID(a, db, parent), -1, db);
        done = item && a.setValue(Value(title), "Title", item);
    });
    return done;
}

bool SyncDevice::move(const std::string& title, const std::string& parent, std::int64_t index) const {
    bool done = false;
    edit([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) {
        auto item = findByTitle(a, db, BookmarksRootID, title);
        const auto to = folderID(a, db, parent);
        // folderID reports a missing folder as an ID value, so it is compared here before it can
        // reach moveItem.
        done = item && to != QNBookmarkNotFoundID && a.moveItem(item, to, index);
    });
    return done;
}

bool SyncDevice::rename(const std::string& title, const std::string& newTitle) const {
    bool done = false;
    edit([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) {
        auto item = findByTitle(a, db, BookmarksRootID, title);
        done = item && a.setValue(Value(newTitle), "Title", item);
    });
    return done;
}

// Answers the removed titles, the item's own first: removing F from F[a G[b]] gives F, a, G, b.
// Empty when nothing matched or the delete failed.
std::vector<std::string> SyncDevice::remove(const std::string& title) const {
    std::vector<std::string> removed;
    edit([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) {
        auto item = findByTitle(a, db, BookmarksRootID, title);
        if (!item) return;
        removed.push_back(title);
        // Has to run before deleteItem, while the children can still be listed.
        collect(a, db, item->localID, false, removed);
        if (!a.deleteItem(item)) removed.clear();
    });
    return removed;
}

void SyncDevice::read(const std::function<void(const KRTBookmarkDBAccess&, const QNBookmarkDatabaseRef&)>& read) const {
    auto db = accessor_.createDatabaseWithoutLock();
    ASSERT_TRUE(accessor_.openDatabase(db));
    read(accessor_, db);
    accessor_.closeDatabase(db, false);
}

std::string SyncDevice::tree() const {
    std::string out;
    read([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) { describe(a, db, BookmarksRootID, out); });
    return out;
}

std::vector<std::string> SyncDevice::titles() const {
    std::vector<std::string> out;
    read([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) { collect(a, db, BookmarksRootID, false, out); });
    return out;
}

std::vector<std::string> SyncDevice::folderTitles() const {
    std::vector<std::string> out;
    read([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) { collect(a, db, BookmarksRootID, true, out); });
    return out;
}

std::vector<std::string> SyncDevice::tiedPositions() const {
    std::vector<std::string> out;
    read([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) {
        std::function<void(std::int64_t)> walk = [&](std::int64_t folder) {
            // A new map for each folder, so equal positions in different folders are no tie.
            std::map<KRTCRDTPosition, std::vector<std::int64_t>> byPosition;
            for (const auto& child : a.copySyncInfoOfChildrenInFolderWithLocalID(folder, db)) {
                if (auto position = child.syncData ? QNBookmarkSyncData::positionFromContentsOfData(*child.syncData) : std::nullopt) {
                    byPosition[*position].push_back(child.localID);
                }
                // Also done for children without a readable position. Ties deeper down come out
                // before this folder's own.
                walk(child.localID);
            }
            for (const auto& [position, ids] : byPosition) {
                if (ids.size() < 2) continue;
                std::string digits;
                for (auto digit : position.digits()) digits += (digits.empty() ? "" : ".") + std::to_string(digit);
                for (auto id : ids) out.push_back(titleOf(a, a.copyItemWithLocalID(id, db)).value_or("?") + "@" + digits + "@" + position.deviceIdentifier());
            }
        };
        walk(BookmarksRootID);
    });
    return out;
}

// Begins every sync before waiting for any answer. results[i] belongs to devices[i] in whatever
// order the answers come, and the one that brings left to 0 ends the wait. Needs at least one
// device, since finished is reached only from an answer.
std::vector<std::uint64_t> syncAtOnce(const std::vector<SyncDevice*>& devices) {
    std::vector<std::uint64_t> results(devices.size(), 99);
    runMainUntilFinished([&](std::function<void()> finished) {
        auto left = std::make_shared<std::size_t>(devices.size());
        for (std::size_t i = 0; i < devices.size(); ++i) {
            devices[i]->coordinator()->beginSyncing(testGroup(), testGroup(), [&results, i, left, finished](std::uint64_t r, std::optional<outside::Error>) {
                results[i] = r;
                if (--*left == 0) finished();
            });
        }
    });
    return results;
}

// Devices sync in turn: with A before B, what B uploads in round 0 can reach A only in round 1.
// Equal trees therefore count from the second round on, and rounds must be at least 2 for a true
// answer. A failed sync ends it with false at once.
bool syncUntilConverged(const std::vector<SyncDevice*>& devices, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        for (auto* device : devices) {
            if (device->sync() != static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success)) return false;
        }
        bool same = true;
        for (auto* device : devices) same = same && device->tree() == devices.front()->tree();
        if (same && round > 0) return true;
    }
    return false;
}

// The text must have reached the descriptor when write returns; anything still buffered elsewhere
// is missed.
std::string textWrittenTo(const std::function<void(int fileDescriptor)>& write) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (!file) return {};
    write(::fileno(file));
    std::string text;
    char buffer[4096];
    ::lseek(::fileno(file), 0, SEEK_SET);
    // Writing left the shared file offset at the end, hence the seek back to 0 before this loop.
    // Appending by count keeps zero bytes in the text.
    for (ssize_t n; (n = ::read(::fileno(file), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    std::fclose(file);
    return text;
}

}  // namespace bookmark_sync_testing
