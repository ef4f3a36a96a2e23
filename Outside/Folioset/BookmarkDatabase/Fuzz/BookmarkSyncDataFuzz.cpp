// Feeds arbitrary bytes to the sync data decoder (the bytes live in a file the browser shares)
// and checks that whatever decodes encodes back to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    outside::Data bytes(data, data + size);
    auto decoded = QNBookmarkSyncData::syncDataWithContentsOfData(bytes);
    (void)QNBookmarkSyncData::positionFromContentsOfData(bytes);
    if (decoded) {
        auto again = QNBookmarkSyncData::syncDataWithContentsOfData(decoded->encodedData());
        if (!again || !(*again == *decoded)) std::abort();
    }
    return 0;
}
