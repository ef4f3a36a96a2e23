/*
 * Runs normalizedHandle over a table of addresses, then a result without an address, then a phone
 * number with no region to go by. LC_ALL is shared by the whole process, so it is put back at the
 * end; the checks are EXPECTs, which let the test reach that point after a mismatch.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Lockwell/AppInfrastructure/VXNormalizedHandle.h"

using outside::desktop::ContactAutocompleteResult;

TEST(NormalizedHandleTest, PhoneNumbersAndEmailAddressesBecomeCanonicalHandles) {
    const char* saved = std::getenv("LC_ALL");
    // Copied, because setenv may invalidate the pointer getenv returned.
    const std::string restore = saved ? saved : "";
    setenv("LC_ALL", "en_US.UTF-8", 1);
    struct Case {
        const char* address;
        int type;
        std::optional<std::string> handle;
    };
    // The US region supplies +1 for "(555) 010-1234", while the +44 number keeps its own code.
    for (const Case& c : {Case{" Ada@Example.COM ", 1, "ada@example.com"}, Case{"(555) 010-1234", 2, "+15550101234"},
                          Case{"+44 20 7946 0000", 2, "+442079460000"}, Case{"ada@example.com", 3, std::nullopt},
                          Case{"not an address", 1, std::nullopt}, Case{"call me", 2, std::nullopt}}) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(normalizedHandle(ContactAutocompleteResult{ContactAutocompleteResult::Address{c.address, c.type}}), c.handle);
    }
    EXPECT_EQ(normalizedHandle(ContactAutocompleteResult{}), std::nullopt);

    setenv("LC_ALL", "C", 1);  // no region: the number is still normalised, without a calling code
    EXPECT_EQ(normalizedHandle(ContactAutocompleteResult{ContactAutocompleteResult::Address{"555-0101", 2}}), "5550101");
    if (saved) setenv("LC_ALL", restore.c_str(), 1);
    else unsetenv("LC_ALL");
}
