#include <gtest/gtest.h>

#include <algorithm>

#include "Keyminder/PublicKeyCredentialTestEntryPoints.h"
#include "Keyminder/TestAuthenticatorRules.h"

#if LUMORA_INTERNAL_BUILD
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Testing/TemporaryDirectory.h"
#endif

namespace {

using outside::keyminder::browserPasskeyMatchesRelyingParty;

TEST(TestAuthenticatorRules, TheFlagsAreThoseOfABackedUpPlatformPasskey) {
    // UP | UV | BE | BS | AT at registration; UP | BE | BS, with UV when verified, at assertions.
    EXPECT_EQ(outside::keyminder::testRegistrationFlags(), 0x5D);
    EXPECT_EQ(outside::keyminder::testAssertionFlags(false), 0x19);
    EXPECT_EQ(outside::keyminder::testAssertionFlags(true), 0x1D);
}

TEST(TestAuthenticatorRules, BrowserListingMatchesOnLabelBoundaries) {
    struct Case {
        const char* passkey;
        const char* requested;
        bool listed;
    };
    const Case cases[] = {
        {"example.com", "example.com", true},
        {"login.example.com", "example.com", true},
        {"a.b.example.com", "example.com", true},
        {"evilexample.com", "example.com", false},
        {"example.com.evil.net", "example.com", false},
        {"example.com", "login.example.com", false},
        {"other.org", "example.com", false},
        {"example.com", "", true},
        {"other.org", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browserPasskeyMatchesRelyingParty(c.passkey, c.requested), c.listed) << c.passkey << " for " << c.requested;
    }
}

#if LUMORA_INTERNAL_BUILD

using outside::Data;

class TestEntryPointTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTPasskeyStore> store = std::make_shared<KRTPasskeyStore>(true, nullptr, dir.path() / "vaultring");
    std::shared_ptr<outside::keyminder::PublicKeyCredentialManager> manager = [this] {
        auto made = std::make_shared<outside::keyminder::PublicKeyCredentialManager>(true, store);
        made->setTestPasskeyStore(store);
        return made;
    }();

    std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration> make(const std::string& relyingParty,
                                                                     std::optional<std::int64_t> attachment) {
        outside::wev::WevCreationOptions options;
        options.relyingPartyIdentifier = relyingParty;
        options.userName = "alice";
        options.userDisplayName = "Alice";
        options.userHandle = Data{1, 2};
        options.attachment = attachment;
        std::shared_ptr<JWXCredentialProtocol> credential;
        int completions = 0;
        manager->test_makeCredentialWithMediationRequirement(1, std::nullopt, options, nullptr, std::nullopt, [&](auto made, auto) {
            credential = std::move(made);
            ++completions;
        });
        scheduler.runUntilIdle();
        EXPECT_EQ(completions, 1);
        return std::dynamic_pointer_cast<JWXPlatformPublicKeyCredentialRegistration>(credential);
    }

    std::vector<KRTWebBrowserPasskey> list(std::optional<std::string> relyingParty) {
        std::vector<KRTWebBrowserPasskey> listed;
        manager->test_getBrowserPasskeysForRelyingParty(std::move(relyingParty), [&](auto passkeys) { listed = passkeys; });
        scheduler.runUntilIdle();
        return listed;
    }
};

TEST_F(TestEntryPointTest, MakeCredentialAnswersANoneAttestationOfABackedUpPasskey) {
    auto registration = make("example.com", outside::wev::kWevAttachmentPlatform);
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->rawClientDataJSON, Data{});  // no JSON given: an empty one handed back
    ASSERT_TRUE(registration->extensions);
    EXPECT_FALSE(registration->extensions->prf);
    // The flags byte follows the 32-byte relying party hash inside the attestation object's
    // "authData"; find it through the credential ID that follows the all-zero AAGUID.
    const auto& object = registration->attestationObject;
    const auto& id = registration->credentialID;
    auto at = std::search(object.begin(), object.end(), id.begin(), id.end());
    ASSERT_NE(at, object.end());
    const auto credentialOffset = static_cast<std::size_t>(at - object.begin());
    ASSERT_GE(credentialOffset, 55u);
    const std::size_t authDataStart = credentialOffset - 55;  // hash 32, flags 1, count 4, AAGUID 16, length 2
    EXPECT_EQ(object[authDataStart + 32], 0x5D);
    EXPECT_EQ(registration->transports, HZPasskeyRegistrationCredential::defaultTransports());
    EXPECT_TRUE(std::all_of(object.begin() + static_cast<long>(authDataStart + 37), object.begin() + static_cast<long>(authDataStart + 53),
                            [](std::uint8_t b) { return b == 0; }));
}

TEST_F(TestEntryPointTest, MakeCredentialServesOnlyThePlatformAttachment) {
    EXPECT_FALSE(make("example.com", std::nullopt));
    EXPECT_FALSE(make("example.com", outside::wev::kWevAttachmentCrossPlatform));
    EXPECT_FALSE(make("", outside::wev::kWevAttachmentPlatform));
    EXPECT_TRUE(list("").empty());
}

TEST_F(TestEntryPointTest, BrowserPasskeysRespectLabelBoundaries) {
    for (const char* rp : {"example.com", "login.example.com", "evilexample.com"}) ASSERT_TRUE(make(rp, outside::wev::kWevAttachmentPlatform));
    auto names = [](const std::vector<KRTWebBrowserPasskey>& passkeys) {
        std::vector<std::string> out;
        for (const auto& p : passkeys) out.push_back(p.relyingParty);
        return out;
    };
    EXPECT_EQ(names(list("example.com")), (std::vector<std::string>{"example.com", "login.example.com"}));
    EXPECT_EQ(list(std::nullopt).size(), 3u);
    EXPECT_TRUE(list("nothing.test").empty());
    EXPECT_EQ(list("example.com").front().providerName, "Zantic Tallykeep");
}

#endif

}  // namespace
