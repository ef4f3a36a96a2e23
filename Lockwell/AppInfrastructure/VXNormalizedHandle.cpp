/*
 * Chooses the phone or e-mail normaliser by the address type and returns its answer as it is,
 * including nothing when the text does not normalise.
 */
#include "Lockwell/AppInfrastructure/VXNormalizedHandle.h"

std::optional<std::string> normalizedHandle(const outside::desktop::ContactAutocompleteResult& contactAddress) {
    using Result = outside::desktop::ContactAutocompleteResult;
    if (!contactAddress.value) return std::nullopt;
    const auto& value = *contactAddress.value;
    switch (value.addressType) {
        // The region is worked out from the address itself, then passed along with it: under
        // en_US, "(555) 010-1234" gives "+15550101234".
        case Result::phoneNumber:
            // A number whose region is unknown is still normalised, without a calling code.
            return outside::desktop::normalizedPhoneNumberHandle(value.address,
                                                                 outside::desktop::isoCountryCodeForPhoneNumber(value.address));
        case Result::email: return outside::desktop::normalizedEmailHandle(value.address);
        default: return std::nullopt;
    }
}
