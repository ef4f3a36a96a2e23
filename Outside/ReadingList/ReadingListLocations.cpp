/*
 * Creates the archives folder when asked for it and builds the addresses of the list and its
 * items.
 */
#include "Outside/ReadingList/ReadingListLocations.h"

#include "Outside/Base/FileSystem.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"

std::optional<std::filesystem::path> lumora_defaultReadingListArchivesDirectory() {
    auto folder = QNReadingListArchivesDirectoryPath();
    if (!outside::createDirectories(folder)) return std::nullopt;
    return folder;
}

outside::URL lumora_readingListURL() {
    return *outside::URL::parse("lumora-browser://reading-list");
}

outside::URL lumora_URLForReadingListItemWithUUIDString(std::string_view uuidString) {
    // Escaping as a path segment keeps the identifier a single component; if the address still
    // does not parse, the caller gets the list's own address.
    if (auto url = outside::URL::parse("lumora-browser://reading-list/" + outside::percentEncode(uuidString, outside::URLCharacterSet::PathSegment)))
        return *url;
    return lumora_readingListURL();
}
