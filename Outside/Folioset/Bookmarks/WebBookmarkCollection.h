// The browser's bookmarks for reading: items by UUID and the lists of a folder, read from the
// bookmark database without its write lock (each call opens it, reads, and closes it again, so
// writers in other processes are never held up and every read sees their saved state).
//
// Thread-safe: holds only the database's path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Folioset/Bookmarks/WebBookmark.h"

class WebBookmarkCollection {
public:
    // The browser's bookmarks.
    static std::shared_ptr<WebBookmarkCollection> mainBookmarkCollection();
    explicit WebBookmarkCollection(std::filesystem::path databasePath) : access_(std::move(databasePath)) {}

    std::optional<WebBookmark> rootBookmark() const;
    std::optional<WebBookmark> bookmarkWithUUID(const std::string& uuid) const;
    // The items of a folder in their order, past the first `skipOffset`: with
    // `includeDescendantsAsChildren`, every item below the folder (depth first) instead of its
    // children alone; hidden ones only when asked; with a filter, only items whose title or
    // address holds it (ignoring ASCII case). Nothing for an unknown folder.
    std::vector<WebBookmark> listWithID(std::int64_t folderID, std::size_t skipOffset, bool includeHidden,
                                        bool includeDescendantsAsChildren, const std::string& filteredUsingString) const;

private:
    QNBookmarkDBAccess access_;
};
