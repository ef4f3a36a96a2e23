// Where the browser keeps and opens its reading list: the folder of the items' saved web
// archives, and the addresses the browser opens for the list and for one item.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "Outside/Base/URL.h"

// $XDG_DATA_HOME/lumora/ReadingListArchives; none when it cannot be made.
std::optional<std::filesystem::path> lumora_defaultReadingListArchivesDirectory();
// "lumora-browser://reading-list".
outside::URL lumora_readingListURL();
// "lumora-browser://reading-list/<identifier>", the identifier escaped; never none.
outside::URL lumora_URLForReadingListItemWithUUIDString(std::string_view uuidString);
