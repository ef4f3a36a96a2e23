/*
 * Runs normalizedHandle over a table of autocomplete results and compares each outcome with the
 * exact handle expected, or with nullopt where the address gives none.
 */
#include <gtest/gtest.h>

#include "Lockwell/GroupSharing/VXNormalizedHandle.h"

using outside::contacts::ContactAutocompleteResult;

TEST(NormalizedHandleTest, PhoneNumbersAndEmailAddressesBecomeCanonicalHandles) {
    using Type = ContactAutocompleteResult::AddressType;
    struct Case {
        const char* address;
        Type type;
        const char* countryCode;
        std::optional<std::string> handle;
    };
    // With country code 44 the national number 020 7946 0000 loses its leading zero and becomes
    // +442079460000. With country code 1 the number +44 20 7946 0000 keeps its own calling code,
    // so the result's country code matters just for numbers written without one.
    for (const Case& c : {Case{" Ada@Example.COM ", Type::email, "", "ada@example.com"},
                          Case{"(555) 010-1234", Type::phoneNumber, "1", "+15550101234"},
                          Case{"+44 20 7946 0000", Type::phoneNumber, "1", "+442079460000"},
                          Case{"020 7946 0000", Type::phoneNumber, "44", "+442079460000"},
                          // The utility finds no country: passed on without one; a number with
                          // its own calling code still normalises, a national one does not.
                          Case{"+999 123", Type::phoneNumber, "44", "+999123"},
                          Case{"020 7946 0000", Type::phoneNumber, "999", std::nullopt},
                          Case{"ada@example.com", Type::other, "", std::nullopt},
                          Case{"not an address", Type::email, "", std::nullopt},
                          Case{"call me", Type::phoneNumber, "1", std::nullopt}}) {
        SCOPED_TRACE(c.address);
        ContactAutocompleteResult result;
        result.address = c.address;
        result.addressType = c.type;
        result.countryCode = c.countryCode;
        EXPECT_EQ(normalizedHandle(result), c.handle);
    }
    // A result with no field filled in gives nullopt, not a handle made of an empty string.
    EXPECT_EQ(normalizedHandle(ContactAutocompleteResult{}), std::nullopt);
}
