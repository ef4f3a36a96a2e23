#include "Lockwell/GroupSharing/VXNormalizedHandle.h"

#include "Outside/Contacts/HandleNormalization.h"

std::optional<std::string> normalizedHandle(const outside::contacts::ContactAutocompleteResult& forContactAddress) {
    using AddressType = outside::contacts::ContactAutocompleteResult::AddressType;
    switch (forContactAddress.addressType) {
    case AddressType::phoneNumber: {
        // The number's country as the phone-number utility reads it (its own calling code, else
        // the region it was suggested for), then the telephony service's handle for it.
        const auto country = outside::contacts::isoCountryCodeForPhoneNumber(forContactAddress.address, forContactAddress.countryCode);
        return outside::contacts::normalizedPhoneHandleForCountry(forContactAddress.address, country);
    }
    case AddressType::email:
        return outside::contacts::normalizedEmailHandle(forContactAddress.address);
    case AddressType::other:
        break;
    }
    return std::nullopt;
}
