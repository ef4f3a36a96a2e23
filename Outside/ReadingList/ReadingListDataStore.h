// The browser's reading list, kept in the bookmark database's reading list folder (Folioset):
// its items in the list's order. An item is read once its "ReadingList" attributes hold a
// "DateLastViewed"; a new item is unread.
//
// Thread-safe: loads run one at a time on the store's own serial queue, and `items()` answers
// the last finished load.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Outside/Dispatch/Queue.h"
#include "Outside/ReadingList/ReadingListItem.h"

class ReadingListDataStore : public std::enable_shared_from_this<ReadingListDataStore> {
public:
    // The list kept under `storedTitle` in the profile's bookmark database.
    static std::shared_ptr<ReadingListDataStore> initWithStoredTitle(std::string storedTitle);
    // The same list in the bookmark database at `databasePath`. Held by a shared pointer (a load
    // keeps the store alive until it has called back).
    ReadingListDataStore(std::string storedTitle, std::filesystem::path databasePath);

    const std::string& storedTitle() const { return storedTitle_; }
    // Reads the list and then calls back, on the store's queue. A database that cannot be read
    // gives an empty list.
    void loadItemsWithCompletionHandler(std::function<void()> completionHandler);
    std::vector<ReadingListItemPtr> items() const;

private:
    void load();

    std::string storedTitle_;
    std::filesystem::path databasePath_;
    outside::dispatch::QueuePtr queue_;
    mutable std::mutex mutex_;
    std::vector<ReadingListItemPtr> items_;
    // The items of the last load, by identifier, so the next load hands out the same object
    // for an unchanged item. Touched only on the store's queue.
    std::unordered_map<std::string, ReadingListItemPtr> known_;
};
