/*
 * Looks up transports by their WebAuthn names, turns each hit back into its name, and checks that
 * just internal and hybrid count as passkey transports.
 */
#include <gtest/gtest.h>

#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthenticatorTransport.h"

TEST(HZCTAPAuthenticatorTransport, KnowsTheWebAuthnNamesAndWhichReachAPasskey) {
    struct Case {
        const char* name;
        bool known;
        bool passkey;
    };
    // Names match exactly: a capital letter, an unlisted name or an empty string gives no
    // transport.
    const Case cases[] = {
        {"internal", true, true}, {"hybrid", true, true},      {"usb", true, false},     {"nfc", true, false},
        {"ble", true, false},     {"smart-card", true, false}, {"Internal", false, false}, {"cable", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        const auto transport = HZCTAPAuthenticatorTransport::fromRawValue(c.name);
        ASSERT_EQ(transport.has_value(), c.known) << c.name;
        // An expected miss ends here, since there is no value to dereference.
        if (!transport) continue;
        EXPECT_EQ(transport->rawValue(), c.name);
        EXPECT_EQ(transport->isPasskeyTransport(), c.passkey) << c.name;
    }
}
