/*
 * Loads the reading list folder into item objects on a serial queue and publishes the finished
 * list under a mutex. Each load builds fresh items, puts the previous load's object in place of a
 * fresh one that matches it, then replaces both the identifier map and the visible list. The map
 * needs no lock because only load touches it, on the queue; the list is shared with callers of
 * items().
 */
#include "Outside/ReadingList/ReadingListDataStore.h"

#include "Outside/Base/URL.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"

namespace {

std::optional<std::string> domainOf(const std::string& address) {
    auto url = outside::URL::parse(address);
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    std::string host = *url->host();
    if (host.rfind("www.", 0) == 0 && host.size() > 4) host.erase(0, 4);
    return host;
}

}  // namespace

std::shared_ptr<ReadingListDataStore> ReadingListDataStore::initWithStoredTitle(std::string storedTitle) {
    return std::make_shared<ReadingListDataStore>(std::move(storedTitle), QNBookmarkDBAccess::databasePathForCollection(0, 0));
}

ReadingListDataStore::ReadingListDataStore(std::string storedTitle, std::filesystem::path databasePath)
    : storedTitle_(std::move(storedTitle)), databasePath_(std::move(databasePath)),
      queue_(outside::dispatch::Queue::makeSerial("com.zantic.Lumora.ReadingListDataStore")) {}

void ReadingListDataStore::loadItemsWithCompletionHandler(std::function<void()> completionHandler) {
    // The callback runs after load has published and released the mutex, so it can call items()
    // and see this load's result.
    queue_->async([self = shared_from_this(), completionHandler = std::move(completionHandler)] {
        self->load();
        if (completionHandler) completionHandler();
    });
}

std::vector<ReadingListItemPtr> ReadingListDataStore::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

void ReadingListDataStore::load() {
    std::vector<ReadingListItemPtr> loaded;
    // The items of this load, by identifier: what the next load may hand out again. An item
    // that left the list is not kept.
    std::unordered_map<std::string, ReadingListItemPtr> known;
    QNBookmarkDBAccess access(databasePath_);
    // When the file is missing or does not open, the assignments at the end still run, so an
    // earlier list is replaced by an empty one.
    if (std::filesystem::exists(databasePath_)) {
        auto database = access.createDatabaseWithoutLock();
        if (access.openDatabase(database)) {
            for (auto id : access.copyLocalIDsInFolderWithLocalID(BookmarksReadingListID, database).value_or(std::vector<std::int64_t>{})) {
                auto row = access.copyItemWithLocalID(id, database);
                if (!row || access.itemTypeWithItem(row) != 0) continue;
                auto fresh = std::make_shared<ReadingListItem>();
                auto text = [&](const char* key) -> std::optional<std::string> {
                    auto value = access.copyValueForKey(key, row);
                    if (const std::string* s = value.asString()) return *s;
                    return std::nullopt;
                };
                fresh->UUID = access.copyUUIDWithItem(row);
                fresh->title = text("Title");
                fresh->address = text("URL").value_or("");
                fresh->domainString = domainOf(fresh->address);
                bool viewed = false;
                auto attributes = access.copyAttributesWithItem(row);
                // Only the presence of the key counts; its date is not looked at.
                if (auto it = attributes.find("ReadingList"); it != attributes.end())
                    if (const auto* readingList = it->second.asDictionary()) viewed = readingList->count("DateLastViewed") > 0;
                fresh->isUnread = !viewed;
                // The same item, unchanged, is the same object; a changed one is a new object, so
                // an object handed out is never written by the store again.
                ReadingListItemPtr item = fresh;
                // An item without an identifier cannot be matched, so it comes as a new object on
                // each load.
                if (fresh->UUID) {
                    auto before = known_.find(*fresh->UUID);
                    if (before != known_.end()) {
                        const auto& slot = before->second;
                        // domainString is left out because it follows from the address. The icon
                        // fields are not compared either, so an icon stored on the old object
                        // survives the load.
                        if (slot->title == fresh->title && slot->address == fresh->address && slot->isUnread == fresh->isUnread) item = slot;
                    }
                    known[*fresh->UUID] = item;
                }
                loaded.push_back(std::move(item));
            }
            access.closeDatabase(database, false);
        }
    }
    known_ = std::move(known);
    // The lock covers only the handover, so items() does not wait for the database reads.
    std::lock_guard lock(mutex_);
    items_ = std::move(loaded);
}
