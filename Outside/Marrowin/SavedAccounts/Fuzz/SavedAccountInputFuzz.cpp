// Outside input of the saved-account store: stable identifiers from links, user-typed sites,
// search texts and encoded records. None may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Outside/Base/Coding.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)KRTSavedAccount::StableID::decode(text);
    (void)KRTSavedAccountStore::getProtectionSpaceAndHighLevelDomainForUserTypedSite(text);
    auto value = outside::cbor::decode({data, size});
    auto viaTree = value ? KRTSavedAccount::decodeFields(*value) : std::nullopt;
    // Decoding stored bytes straight into fields must agree with the value tree on every input.
    auto direct = KRTSavedAccount::decodeFieldsFromCBOR({data, size});
    if (direct.has_value() != viaTree.has_value() ||
        (direct && KRTSavedAccount(*direct).encoded() != KRTSavedAccount(*viaTree).encoded())) {
        std::abort();
    }
    // A record made from stored bytes refuses the same, and titles and encodes as the fields do.
    auto stored = KRTSavedAccount::makeFromStored({data, size}, "fuzz");
    if ((stored != nullptr) != viaTree.has_value() ||
        (stored && (stored->effectiveTitleView() != KRTSavedAccount(*viaTree).effectiveTitleView() ||
                    stored->encoded() != KRTSavedAccount(*viaTree).encoded()))) {
        std::abort();
    }
    if (viaTree) {
        KRTSavedAccount account(*viaTree);
        (void)account.searchMatchForUserTypedSearchPattern(text);
        (void)account.description();
    }
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "fuzz";
    f.customTitle = std::string(text);
    (void)KRTSavedAccount(f).searchMatchForUserTypedSearchPattern(text.substr(0, size / 2));
    return 0;
}
