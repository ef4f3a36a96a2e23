// Reads arbitrary bytes as list data: the header, the rule walker and every list converter.
#include <cstddef>
#include <cstdint>

#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/ResourceConversion.h"
#include "Outside/Log/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The initialiser runs for the first input only; from then on the empty sink drops log records
    // for the rest of the process, so malformed lists don't flood the output.
    static const bool quiet = [] {
        outside::log::setSinkForTesting([](const outside::log::Record&) {});
        return true;
    }();
    (void)quiet;
    Platform::ByteView view(data, size);
    // The header is optional: its bytes are read only when one was parsed, and the calls below run
    // either way.
    if (auto header = Cloakwise::getHeader(view)) (void)header->bytes();
    std::size_t total = 0;
    Cloakwise::enumerateListRules(view, [&](Platform::ByteView line) { total += line.size; },
                                  Cloakwise::IncludeCommentsAndBlankLines::Yes);
    (void)Cloakwise::createContentExtensionSource(view);
    (void)Cloakwise::createLinkFilteringData(view);
    (void)Cloakwise::createTrackerDomainNamesData(view);
    (void)Cloakwise::createTrackerDomainNamesJSONData(view);
    (void)Cloakwise::createTrackerNetworkAddressesList(view);
    (void)Cloakwise::createStorageAccessUserAgentStringQuirksData(view);
    (void)Cloakwise::createStorageAccessPromptQuirksData(view);
    (void)Cloakwise::createRestrictedOpenerDomains(view);
    (void)Cloakwise::createFingerprintingScripts(view);
    (void)Cloakwise::createSourceString(view);
    // A result that depends on the sum keeps the optimiser from discarding the walk over the
    // lines; it is 0 unless the sizes add up to SIZE_MAX.
    return total == SIZE_MAX;
}
