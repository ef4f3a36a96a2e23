// The security key assertion's appid flag as it travels back from the agent.
#include <gtest/gtest.h>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"

// Both values are needed: a flag lost in the archive would read back the same in both passes, so
// one of them would fail.
TEST(CredentialArchive, SecurityKeyAssertionKeepsItsAppIDFlag) {
    for (bool appID : {false, true}) {
        SCOPED_TRACE(appID);
        JWXSecurityKeyPublicKeyCredentialAssertion assertion;
        assertion.relyingPartyIdentifier = "example.com";
        assertion.credentialID = {1, 2};
        assertion.appID = appID;
        auto bytes = outside::KeyedArchiver::archivedData(assertion);
        ASSERT_TRUE(bytes.ok());
        // The archive is read as the base type, limited to its list of allowed classes, so the
        // concrete class has to come out of the archive itself; the cast below confirms it.
        auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialProtocol>(*bytes, JWXCredentialProtocol::allowedClasses());
        ASSERT_TRUE(back.ok()) << back.error().debugDescription();
        auto key = std::dynamic_pointer_cast<JWXSecurityKeyPublicKeyCredentialAssertion>(*back);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->appID, appID);
        EXPECT_EQ(key->relyingPartyIdentifier, "example.com");
        EXPECT_EQ(key->credentialID, (outside::Data{1, 2}));
    }
}
