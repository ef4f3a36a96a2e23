// One item of the browser's bookmarks as the interface reads it: a bookmark or a folder with
// its identifiers, title and address, read at one moment. Reading list items are bookmarks of
// the reading list folder. A plain value.
#pragma once

#include <cstdint>
#include <string>

class WebBookmark {
public:
    // `subtype`: the folder type of a folder, the bookmark type of a bookmark.
    WebBookmark(std::int64_t identifier, std::string uuid, std::string title, std::string address, bool isFolder, bool isHidden,
                std::int64_t subtype = 0)
        : identifier_(identifier), uuid_(std::move(uuid)), title_(std::move(title)), address_(std::move(address)), isFolder_(isFolder),
          isHidden_(isHidden), subtype_(subtype) {}

    std::int64_t identifier() const { return identifier_; }
    const std::string& UUID() const { return uuid_; }
    const std::string& title() const { return title_; }
    // The address as stored ("URL"); empty for folders.
    const std::string& address() const { return address_; }
    bool isFolder() const { return isFolder_; }
    // Kept but not shown ("Hidden" set).
    bool isHidden() const { return isHidden_; }
    // 0 bookmark, 1 folder.
    std::int64_t itemType() const { return isFolder_ ? 1 : 0; }
    // A folder's type (0 an ordinary folder, 1-3 the built-in lists); 0 for a bookmark.
    std::int64_t folderType() const { return isFolder_ ? subtype_ : 0; }
    // A bookmark's type; 0 for a folder.
    std::int64_t bookmarkType() const { return isFolder_ ? 0 : subtype_; }

private:
    std::int64_t identifier_;
    std::string uuid_, title_, address_;
    bool isFolder_, isHidden_;
    std::int64_t subtype_;
};
