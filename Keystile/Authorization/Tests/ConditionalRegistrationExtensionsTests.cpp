// The requester over the real extension manager: which extensions it may start comes from the
// provider manifests and the user's elections, and passkey support from what the manifest
// declares.
#include <gtest/gtest.h>

#include <algorithm>

#include "Keystile/Authorization/ConditionalRegistrationExtensions.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/RequestPanes/HZCredentialAuthenticationViewController.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Plinthor/ProviderExtensions/Tests/ProviderExtensionTestSupport.h"

namespace {

using providertest::World;

// The three providers separate the two questions. Vault is elected and declares passkeys, Notes is
// elected without them, and Idle declares them but is not elected. Being enabled depends on the
// election alone, so Notes is in the list and Idle is not.
TEST(ConditionalRegistrationExtensions, EnabledProvidersAndPasskeySupportComeFromTheManager) {
    World world;
    world.addProvider({.app = "com.example.Vault", .capabilities = R"({"ProvidesPasskeys": true})"});
    world.addProvider({.app = "com.example.Notes", .capabilities = R"({"ProvidesPasskeys": false})"});
    world.addProvider({.app = "com.example.Idle", .capabilities = R"({"ProvidesPasskeys": true})"});
    world.start();
    world.elect("com.example.Vault");
    world.elect("com.example.Notes");
    // The queue is run dry before the source is asked, because its query is synchronous and does
    // not wait for the elections to take effect.
    world.scheduler.runUntilIdle();

    auto source = outside::keystile::conditionalRegistrationExtensions(world.manager);
    std::vector<std::string> enabled;
    // World looks extensions up by app, so the last part of the identifier is cut off:
    // "com.example.Vault.AutoFill" becomes "com.example.Vault".
    for (const auto& extension : source->getEnabledExtensionsSynchronously()) {
        enabled.push_back(extension->identifier());
        // The registry's own objects, not copies.
        EXPECT_EQ(extension, world.extension(extension->identifier().substr(0, extension->identifier().rfind('.'))));
    }
    // Sorted so that the test does not depend on the order in which the manager lists them.
    std::sort(enabled.begin(), enabled.end());
    EXPECT_EQ(enabled, (std::vector<std::string>{"com.example.Notes.AutoFill", "com.example.Vault.AutoFill"}));

    EXPECT_TRUE(source->extensionSupportsPasskeys(*world.extension("com.example.Vault")));
    EXPECT_FALSE(source->extensionSupportsPasskeys(*world.extension("com.example.Notes")));
}

// The requester over the manager starts the manager's own extension with the registration
// request.
TEST(ConditionalRegistrationExtensions, TheHostIsTheManagersExtensionRunningTheRegistration) {
    World world;
    world.addProvider({.app = "com.example.Vault", .capabilities = R"({"ProvidesPasskeys": true})"});
    world.start();
    world.elect("com.example.Vault");
    world.scheduler.runUntilIdle();

    const auto hosts = outside::keystile::conditionalRegistrationHosts();
    auto request = HZPasskeyCredentialRequest::requestWithCredentialIdentity(
        std::make_shared<HZPasskeyCredentialIdentity>("example.com", "alice", outside::Data{1}, outside::Data{2}, std::nullopt),
        HZCredentialRequestType::passkeyRegistration, outside::Data(32), "preferred", {-7});
    const auto vault = world.extension("com.example.Vault");
    ASSERT_TRUE(vault);
    const auto host = hosts(vault, request, true);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->extension(), vault);
    ASSERT_TRUE(host->credentialRequest());
    EXPECT_EQ(host->credentialRequest()->type(), HZCredentialRequestType::passkeyRegistration);

    // Without an extension or without a request the factory returns no host rather than one that
    // cannot run.
    EXPECT_FALSE(hosts(nullptr, request, true));
    EXPECT_FALSE(hosts(vault, nullptr, true));

    // The requester over the manager: a provider with passkeys gets that extension's host, and
    // the agent's callback waits for it.
    std::optional<outside::Error> error;
    // The callback refers to this counter and to error above. Both are declared before the
    // requester and so outlive it, which matters because the requester still calls back while
    // being destroyed.
    int answers = 0;
    auto requester = outside::keystile::conditionalRegistrationRequester(world.manager);
    JWXPlatformPublicKeyCredentialLoginChoice::Fields f;
    f.relyingPartyIdentifier = "example.com";
    // This names the app, not its extension. The requester has to find the app's enabled extension
    // itself, and the host must then hold the same object as vault.
    f.externalCredentialProviderBundleID = "com.example.Vault";
    f.isExternal = true;
    JWXPlatformPublicKeyCredentialLoginChoice::ProviderRequest p;
    p.name = "alice";
    p.clientDataHash = outside::Data(32, 0x5A);
    const JWXPlatformPublicKeyCredentialLoginChoice choice(std::move(f), std::move(p));
    requester->requestAutomaticPasskeyUpgradeWithLoginChoice(choice, [&](auto, std::optional<outside::Error> e) {
        ++answers;
        error = std::move(e);
    });
    // A host was started, so the callback stays open until the extension answers or the requester
    // goes away.
    EXPECT_EQ(answers, 0);
    ASSERT_TRUE(requester->credentialProviderViewController());
    EXPECT_EQ(requester->credentialProviderViewController()->extension(), vault);
    ASSERT_TRUE(requester->credentialProviderViewController()->credentialRequest());
    EXPECT_EQ(requester->credentialProviderViewController()->credentialRequest()->type(), HZCredentialRequestType::passkeyRegistration);
    // Destroying the requester with a request pending answers the agent with an error instead of
    // leaving it waiting.
    requester.reset();
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(error);
}

}  // namespace
