// The flags an assertion carries or consults: the security key's appid answer, and the two
// feature switches of beginning a request and finishing a platform one.
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"

#include "Keyminder/WebAuthenticationAssertionResponse.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionOutputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"

namespace {

using namespace outside::keyminder;
using outside::Data;
using outside::Value;
using keyminder_test::RecordingDelegate;

using SecurityKeyOutputTest =
    keyminder_test::ExtensionOutputFixture<JWXPublicKeyCredentialAssertionOptions, outside::wev::WevAssertionResponse>;

TEST_F(SecurityKeyOutputTest, AppIDAndPRFFollowThePanelsAnswer) {
    struct Case {
        const char* name;
        std::optional<Value> client;  // none: no response from the panel
        // What the credential holds before the answer is handled. The first two cases start from
        // the opposite of what they expect, so a handler that changed nothing would fail them.
        bool appIDBefore;
        bool appIDAfter;
        bool prf;
    };
    // The PRF output hangs on the first result: prfFirst alone gives one, prfSecond alone gives
    // none. An appid of false is written over an earlier true, while a missing response leaves
    // that true in place.
    const Case cases[] = {
        {"appid used", Value(Value::Dictionary{{"appid", Value(true)}}), false, true, false},
        {"appid not used is taken as it stands", Value(Value::Dictionary{{"appid", Value(false)}}), true, false, false},
        {"a second PRF result alone is no PRF output", Value(Value::Dictionary{{"appid", Value(false)}, {"prfSecond", Value(Data(32, 2))}}),
         false, false, false},
        {"first PRF result", Value(Value::Dictionary{{"prfFirst", Value(Data(32, 1))}}), false, false, true},
        {"no response leaves the credential alone", std::nullopt, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto credential = std::make_shared<JWXSecurityKeyPublicKeyCredentialAssertion>();
        credential->appID = c.appIDBefore;
        // Stays null when the case has no client outputs, which is how a missing response reaches
        // the handler.
        std::shared_ptr<outside::wev::WevAssertionResponse> response;
        if (c.client) {
            response = std::make_shared<outside::wev::WevAssertionResponse>();
            response->clientExtensionOutputs = *c.client;
        }
        handle(credential, nullptr, response);
        EXPECT_EQ(credential->appID, c.appIDAfter);
        // Having no extension outputs at all and having outputs without a PRF part both count as
        // no PRF output.
        EXPECT_EQ(credential->extensions && credential->extensions->prf, c.prf);
        // A security key gets no largeBlob handling.
        EXPECT_FALSE(credential->extensions && credential->extensions->largeBlob);
    }
}

// A key that has no credential for anything.
struct EmptyKey : outside::wev::WevAuthenticatorDevice {
    // Fails in the way a key does that knows no matching credential, so a request that reaches it
    // comes to an end without a user.
    outside::Result<std::vector<outside::wev::DeviceAssertion>> getAssertion(const outside::wev::DeviceAssertionRequest&) override {
        return outside::Error(std::string(outside::wev::kDeviceErrorDomain), outside::wev::kDeviceErrorNoCredentials);
    }
    outside::Result<outside::wev::DeviceRegistration> makeCredential(const outside::wev::DeviceRegistrationRequest&) override {
        return outside::Error(std::string(outside::wev::kDeviceErrorDomain), outside::wev::kDeviceErrorOther);
    }
    std::optional<std::uint64_t> pinRetries() override { return std::nullopt; }
    // Nothing to stop, since both operations above return at once.
    void cancel() override {}
};

// A credential manager whose feature switches live in a private home.
class FeatureSwitchTest : public ::testing::Test {
protected:
    // The override must be in place before a test body writes a switch, so that the change lands
    // in the temporary home and not in the user's own settings.
    void SetUp() override {
        outside::xdg::setHomeOverrideForTesting(dir.path());
        // Each panel gets one new EmptyKey as its sole device, so the outcome does not depend on
        // hardware plugged into the machine.
        manager->setPanelFactory([] {
            return outside::wev::WevWebAuthenticationPanel::make(
                [] { return std::vector<std::shared_ptr<outside::wev::WevAuthenticatorDevice>>{std::make_shared<EmptyKey>()}; });
        });
    }
    void TearDown() override { outside::xdg::setHomeOverrideForTesting({}); }

    // Declared first and so destroyed last, after the manager whose queued work it runs.
    outside::dispatch::TestScheduler scheduler;
    // Has to stand before the manager, whose initializer already uses its path for the store.
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<PublicKeyCredentialManager> manager =
        keyminder_test::credentialManager(false, std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring"));
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(FeatureSwitchTest, ASecurityKeyOnlyRequestHearsOfNoPasskeysWhenTheLibraryOffersNone) {
    for (bool usePasskeys : {true, false}) {
        SCOPED_TRACE(usePasskeys);
        // Written before the request begins, because the notice under test is given while it
        // begins.
        vx_defaults()->setBool(usePasskeys, "KRTUsePasskeysInKeystile");
        // A new delegate each round, so the counts below start from zero and the first round
        // cannot add to the second's.
        auto requester = std::make_shared<RecordingDelegate>();
        auto options = JWXPublicKeyCredentialAssertionOptions::withChallenge(JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey,
                                                                             "example.com", Data(32, 5), std::nullopt, std::nullopt);
        ASSERT_TRUE(manager->beginAssertionsWithOptions({options}, std::nullopt, requester, 0, std::nullopt, nullptr));
        // Told at once, before the panel has even been asked.
        EXPECT_EQ(requester->platformChoices.size(), usePasskeys ? 0u : 1u);
        if (!usePasskeys) {
            EXPECT_TRUE(requester->platformChoices[0].empty());
        }
        // Runs the rest of the request. The early notice does not stand in for its completion, so
        // exactly one completion is due with either setting.
        scheduler.runUntilIdle();
        EXPECT_EQ(requester->completions.size(), 1u);
    }
    // With the value removed the feature reads as on, so the default is the same as the round that
    // set it to true.
    vx_defaults()->removeObject("KRTUsePasskeysInKeystile");
    EXPECT_TRUE(KRTFeatureAvailability::shouldUsePasskeysInKeystile());
}

TEST_F(FeatureSwitchTest, TheVendorAccountsPasskeyRecordsItsUseOnlyAsAnOrdinaryPasskey) {
    struct Case {
        const char* relyingParty;
        bool vanillaPasskeys;
        bool recorded;
    };
    // A use goes unrecorded only when the relying party is zantic.com, in either spelling, and the
    // switch is off. The comparison takes the whole name: account.zantic.com merely ends in it and
    // is recorded.
    const Case cases[] = {
        {"example.com", false, true},
        {"example.com", true, true},
        {"zantic.com", false, false},
        {"Zantic.com", false, false},
        {"zantic.com", true, true},
        // The account service's relying party is no vendor account passkey's.
        {"account.zantic.com", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.relyingParty << " " << c.vanillaPasskeys);
        vx_defaults()->setBool(c.vanillaPasskeys, "KRTZanticAccountVanillaPasskeysEnabled");
        int uses = 0;
        // Replaced every round, because the callback refers to that round's own counter.
        manager->setVaultringCoordinator(std::make_shared<keyminder_test::StandInCoordinator>(
            nullptr, [&](const std::string&, const std::string& rp, const std::string&, outside::Date,
                         const std::shared_ptr<KRTSavedAccountContext>&) {
                EXPECT_EQ(rp, c.relyingParty);
                ++uses;
            }));
        // The operation is made directly and not through a begun request, so the assertion options
        // have to be filled in by hand.
        auto operation = manager->newOperation(c.relyingParty, delegate, std::nullopt, std::nullopt, false, std::nullopt, nullptr);
        operation->assertionOptions = JWXPublicKeyCredentialAssertionOptions::withChallenge(
            JWXPublicKeyCredentialAssertionOptions::kKindPlatform, c.relyingParty, Data(32, 1), std::nullopt, std::nullopt);
        int chosen = 0;
        manager->operationSelectAssertionResponse(
            operation,
            {std::make_shared<WebAuthenticationAssertionResponse>("carol", "carol", Data{3}, true, "", Data{3, 3}, "com.zantic.fennic.webauthn")},
            outside::wev::kSourceLocalAuthenticator, [&](auto) { ++chosen; });
        // The delegate is shared by all rounds and its list of choices grows, so the last entry is
        // this round's. It holds the single response passed in above, hence position 0.
        manager->assertUsingPlatformCredentialForLoginChoice(delegate->platformChoices.back().at(0), nullptr);
        // Runs whatever work is still queued before the counters are read, and before they go out
        // of scope while callbacks refer to them.
        scheduler.runUntilIdle();
        EXPECT_EQ(chosen, 1);  // the choice is delivered either way
        EXPECT_EQ(uses, c.recorded ? 1 : 0);
    }
}

}  // namespace
