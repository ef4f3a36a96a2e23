// One item of the browser's reading list as a load gives it. Items are objects: the store hands
// out the same object for the same unchanged item on every load (a changed item comes as a new
// object; the store never writes an object it has handed out), and maps and sets of items key
// on the object itself (its address), as the library's callers expect.
//
// The fallback icon fields are written by whoever fetched the icon; its callers take turns.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Imaging/Image.h"

class ReadingListItem {
public:
    std::optional<std::string> title;
    // The host of the item's address without a leading "www.".
    std::optional<std::string> domainString;
    std::optional<std::string> UUID;
    // The address saved for reading.
    std::string address;
    bool isUnread = true;
    outside::imaging::ImagePtr lastRetrievedFallbackIcon;
    bool lastRetrievedFallbackIconIsGenerated = false;
};

using ReadingListItemPtr = std::shared_ptr<ReadingListItem>;
