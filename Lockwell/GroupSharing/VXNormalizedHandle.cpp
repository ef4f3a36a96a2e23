#include "Lockwell/GroupSharing/VXNormalizedHandle.h"

#include "Outside/Contacts/HandleNormalization.h"

std::optional<std::string> normalizedHandle(const outside::contacts::ContactAutocompleteResult& forContactAddress) {
    using AddressType = outside::contacts::ContactAutocompleteResult::AddressType;
    switch (forContactAddress.addressType) {
    case AddressType::phoneNumber:
        return outside::contacts::normalizedPhoneHandle(forContactAddress.address, forContactAddress.countryCode);
    case AddressType::email:
        return outside::contacts::normalizedEmailHandle(forContactAddress.address);
    case AddressType::other:
        break;
    }
    return std::nullopt;
}
