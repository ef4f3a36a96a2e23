// A security key assertion whose request names a legacy application identifier: the key is
// asked under the relying party first and under the identifier when that finds nothing, and
// the requester's credential says which one served.
#include <gtest/gtest.h>

#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialDescriptor.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using namespace outside::keyminder;
using namespace outside::wev;
using outside::Data;
using keyminder_test::RecordingDelegate;

constexpr const char* kAppID = "https://example.com/app-id.json";

// A key with one credential, under `holder` only.
struct LegacyKey : WevAuthenticatorDevice {
    std::string holder;
    // Filled before the holder is compared, so refused attempts are kept too, in the order they
    // were made.
    std::vector<std::string> askedFor;
    outside::Result<std::vector<DeviceAssertion>> getAssertion(const DeviceAssertionRequest& request) override {
        askedFor.push_back(request.relyingPartyIdentifier);
        // The second table row relies on this reply: it is after a no-credentials error under
        // example.com that the key is asked again under kAppID.
        if (request.relyingPartyIdentifier != holder) return outside::Error(std::string(kDeviceErrorDomain), kDeviceErrorNoCredentials);
        // Identifier {1} is the one the request's descriptor list names.
        return std::vector<DeviceAssertion>{{Data{1}, Data(37, 1), Data{0x30}, std::nullopt, "", ""}};
    }
    outside::Result<DeviceRegistration> makeCredential(const DeviceRegistrationRequest&) override {
        return outside::Error(std::string(kDeviceErrorDomain), kDeviceErrorOther);
    }
    std::optional<std::uint64_t> pinRetries() override { return std::nullopt; }
    void cancel() override {}
};

TEST(SecurityKeyAppID, TheCredentialSaysWhetherTheApplicationIdentifierServed) {
    struct Case {
        const char* name;
        std::string holder;
        // The complete list of requests, so the first row also proves that a key that answered is
        // not asked again under the application identifier.
        std::vector<std::string> askedFor;
        bool appID;
    };
    const Case cases[] = {
        {"credential under the relying party", "example.com", {"example.com"}, false},
        {"credential under the application identifier", kAppID, {"example.com", kAppID}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared first, so it is destroyed last and outlives the manager whose work it runs.
        outside::dispatch::TestScheduler scheduler;
        outside::testing::TemporaryDirectory dir;
        auto manager = keyminder_test::credentialManager(false, std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path()));
        auto key = std::make_shared<LegacyKey>();
        key->holder = c.holder;
        // The factory shares this key by copied pointer, so the object the panel talks to is the
        // one whose askedFor is read below.
        manager->setPanelFactory(
            [key] { return WevWebAuthenticationPanel::make([key] { return std::vector<std::shared_ptr<WevAuthenticatorDevice>>{key}; }); });
        auto delegate = std::make_shared<RecordingDelegate>();

        auto options = JWXPublicKeyCredentialAssertionOptions::withChallenge(
            JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey, "example.com", Data(32, 5), std::nullopt,
            JWXPublicKeyCredentialDescriptorList{std::make_shared<JWXPublicKeyCredentialDescriptor>(Data{1})});
        options->setAppIDForSecurityKeys(kAppID);
        ASSERT_TRUE(manager->beginAssertionsWithOptions({options}, "com.example.app", delegate, 0, std::nullopt, nullptr));
        // The request's work is queued on the scheduler; the checks below hold only after it has
        // run.
        scheduler.runUntilIdle();

        EXPECT_EQ(key->askedFor, c.askedFor);
        // Two attempts on the key must still end in one completion.
        ASSERT_EQ(delegate->completions.size(), 1u);
        // The cast gives null for any other credential type, and for a completion without a
        // credential, so it is tested before appID is read.
        auto assertion = std::dynamic_pointer_cast<JWXSecurityKeyPublicKeyCredentialAssertion>(delegate->completions[0].first);
        ASSERT_NE(assertion, nullptr);
        EXPECT_EQ(assertion->appID, c.appID);
    }
}

}  // namespace
