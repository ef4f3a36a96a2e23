// Dropped account payloads and coded item identifiers come from outside the process: both
// must refuse anything malformed without crashing, and what they accept must code back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Lockwell/Model/VXDraggableAccount.h"
#include "Lockwell/Model/VXItem.h"
#include "Outside/Base/Coding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto account = VXDraggableAccount::decodeJSON(text)) {
        auto again = VXDraggableAccount::decodeJSON(account->encodedJSON());
        if (!again || again->id != account->id) std::abort();
    }
    if (auto value = outside::json::decode(text)) {
        if (auto id = VXItem::ID::decode(*value)) {
            auto again = VXItem::ID::decode(id->encoded());
            if (!again || !(*again == *id)) std::abort();
        }
    }
    return 0;
}
