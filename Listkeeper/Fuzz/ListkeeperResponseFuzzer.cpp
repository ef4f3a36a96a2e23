// Reads arbitrary bytes as a list server answer and, when it is accepted, applies the update to
// a small stored list, as the service would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Outside/Log/Log.h"
#include "Listkeeper/ListUpdateResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        outside::log::setSinkForTesting([](const outside::log::Record&) {});
        return true;
    }();
    (void)quiet;
    Backend::ListUpdateResponse response(Backend::RemoteList::URL_FILTER, outside::Data(data, data + size));
    if (!response.isValid()) return 0;
    Backend::DatabaseUpdate update = response.takeUpdate();
    std::vector<std::string> rules = {"a", "b", "c"};
    (void)update.apply(rules);
    return 0;
}
