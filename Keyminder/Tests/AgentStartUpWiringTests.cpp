// What start-up hands the managers: passkey titles from the agent's sources, sharing group
// names from the process's sharing group provider, and the credential provider extensions from the extension manager (which are
// enabled, which support passkeys, the AutoFill switch and conditional registrations).
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Keystile/RequestPanes/HZCredentialAuthenticationViewController.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"

#include <cstdlib>
#include <future>
#include <mutex>

#include "Keyminder/AgentCredentialSources.h"
#include "Keyminder/AgentStartUp.h"
#include "Keystile/AgentServices/SharingGroupDirectory.h"
#include "Keyminder/WebAuthenticationAssertionResponse.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/IPC/Sandbox.h"
#include "Outside/Log/Log.h"
#include "Keyminder/PinhallowAgent/JWXAgentListener.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionOutputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"
#include "Plinthor/ProviderExtensions/Tests/ProviderExtensionTestSupport.h"

namespace {

using namespace outside::keyminder;
using outside::keystile::SharingGroupDirectory;
using keyminder_test::RecordingDelegate;
using outside::Data;

// Starts whole agents under a temporary home and checks that the managers inside are joined to the
// sources they were given. The first tests follow titles and group names into login choices, the
// start-up log line, the account token of a largeBlob read and the sandbox's readable folders. The
// later ones place a small world of provider extensions behind the credential manager and see who
// is offered, asked and answered. Home folder, environment variables, log sink and shared group
// provider belong to the process, so they are set before an agent starts and put back afterwards.
constexpr const char* kGroup = "group-1";

// Starts the agent under a private home and socket folder; stops it again.
class StartedAgent {
public:
    // The socket folder and the home are redirected before startAgent, which would otherwise work
    // in the real ones. A constructor cannot use ASSERT, so a failed start is reported with EXPECT
    // and leaves agent empty; tests check the managers they need before using them.
    explicit StartedAgent(AgentSources sources) {
        ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1);
        outside::xdg::setHomeOverrideForTesting(dir.path());
        auto started = startAgent(AgentServiceSlots{}, "com.zantic.Pinhallow.Keyminder.WiringTest", nullptr, std::move(sources));
        EXPECT_TRUE(started) << (started ? "" : started.error().debugDescription());
        if (started) agent = std::move(*started);
        // No identity service answers for provider extensions here.
        if (agent.publicKeyCredentialManager)
            agent.publicKeyCredentialManager->setProviderIdentitySourceForTesting([] { return std::shared_ptr<XJProviderIdentitySource>(); });
    }
    // The listener is null if the start failed. It is stopped while the redirected folders are
    // still in force, and the process settings are given back after that.
    ~StartedAgent() {
        if (agent.agentListener) agent.agentListener->stop();
        ::unsetenv("LUMORA_IPC_DIR");
        outside::xdg::setHomeOverrideForTesting({});
    }

    // Declared before the agent so that it is destroyed after it: the folder has to outlast
    // whatever in the agent still has files there.
    outside::testing::TemporaryDirectory dir;
    Agent agent;
};

// Knows a single title, for user handle 2 at example.com in kGroup. In the tests that is bob;
// alice has handle 1 and gets none, although she is in the same group.
std::optional<std::string> teamTitle(const std::string& userHandle, const std::string& rp, const std::string& group) {
    if (userHandle == outside::base64Encode(Data{2}) && rp == "example.com" && group == kGroup) return "Team account";
    return std::nullopt;
}

AgentSources titledSources() {
    AgentSources sources;
    sources.vaultringCoordinator = std::make_shared<keyminder_test::StandInCoordinator>(teamTitle);
    return sources;
}

// For id 2 this gives the user handle {2}, whose Base64 form teamTitle looks for, and the
// credential ID {2, 2}. The group is kGroup whatever the id, so a missing title is down to the
// handle.
std::shared_ptr<WebAuthenticationAssertionResponse> platformCandidate(std::uint8_t id, std::string name) {
    return std::make_shared<WebAuthenticationAssertionResponse>(name, name, Data{id}, true, kGroup, Data{id, id},
                                                                "com.zantic.fennic.webauthn");
}

// An operation of the credential manager for the app, with assertion options.
PublicKeyCredentialManager::OperationPtr assertionOperation(PublicKeyCredentialManager& manager, std::shared_ptr<RecordingDelegate> delegate) {
    auto operation = manager.newOperation("example.com", delegate, "com.example.app", std::nullopt, false, std::nullopt, nullptr);
    // The options are set by hand, as no request from an app has filled them in. Data(32, 1) is a
    // challenge of 32 bytes, each of value 1.
    operation->assertionOptions = JWXPublicKeyCredentialAssertionOptions::withChallenge(
        JWXPublicKeyCredentialAssertionOptions::kKindPlatform, "example.com", Data(32, 1), std::nullopt, std::nullopt);
    return operation;
}

// Lists the passkeys of example.com through a web authentication manager.
std::vector<JWXPlatformPublicKeyCredentialLoginChoice> listedChoices(WebAuthenticationManager& manager, outside::dispatch::TestScheduler& scheduler) {
    // The outer optional tells a callback that never ran from one that ran with an error, and both
    // are treated as failures below.
    std::optional<outside::Result<outside::UUID>> begun;
    manager.beginOperation("com.example.app", keyminder_test::assertionContext("example.com"), nullptr,
                           [&](outside::Result<outside::UUID> r) { begun.emplace(std::move(r)); });
    scheduler.runUntilIdle();
    if (!begun || !*begun) {
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the empty list makes the caller's size check fail too.
        ADD_FAILURE() << "the operation did not begin";
        return {};
    }
    std::optional<outside::Result<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>>> listed;
    manager.passkeyAssertionLoginChoices(**begun, [&](auto r) { listed.emplace(std::move(r)); });
    scheduler.runUntilIdle();
    if (!listed || !*listed) {
        ADD_FAILURE() << "no login choices";
        return {};
    }
    // The first dereference opens the optional and the second the result; both were checked just
    // above.
    return **listed;
}

TEST(AgentStartUpWiring, ManagersTakeTitlesFromTheSourcesAndGroupNamesFromTheSharedProvider) {
    outside::dispatch::TestScheduler scheduler;
    // The agent's directory, as the program makes it: the shared provider follows it.
    auto groups = std::make_shared<SharingGroupDirectory>(std::filesystem::path(), KRTOngoingSharingGroupProvider::sharedProvider());
    ASSERT_TRUE(groups->recordGroup({kGroup, "Family"}));
    // Empties the process-wide provider when the test ends, also when an ASSERT leaves it early,
    // so that the Family group does not leak into later tests. It is declared before the agent and
    // so runs after the agent has stopped.
    struct ClearedAfterwards {
        ~ClearedAfterwards() { KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({}); }
    } cleared;
    StartedAgent started(titledSources());
    auto& agent = started.agent;
    ASSERT_TRUE(agent.publicKeyCredentialManager && agent.webAuthenticationManager);

    // The panel's candidates become choices named by their title and group.
    auto delegate = std::make_shared<RecordingDelegate>();
    auto operation = assertionOperation(*agent.publicKeyCredentialManager, delegate);
    agent.publicKeyCredentialManager->operationSelectAssertionResponse(
        operation, {platformCandidate(1, "alice"), platformCandidate(2, "bob")}, outside::wev::kSourceLocalAuthenticator, [](auto) {});
    scheduler.runUntilIdle();
    // One call for the whole operation, holding both candidates, rather than one call for each.
    ASSERT_EQ(delegate->platformChoices.size(), 1u);
    std::map<std::string, JWXPlatformPublicKeyCredentialLoginChoice::Fields> byName;
    for (const auto& choice : delegate->platformChoices[0]) {
        // The delegate gets the choices through a base pointer; the cast finds the platform kind,
        // whose fields are then copied out for the checks.
        auto platform = std::dynamic_pointer_cast<const JWXPlatformPublicKeyCredentialLoginChoice>(choice.choice);
        ASSERT_TRUE(platform);
        byName[choice.name] = platform->fields();
    }
    // In the panel the title takes the place of the visible name, while customTitle still tells
    // that it is a title. Alice has none and keeps her own name.
    EXPECT_EQ(byName["bob"].userVisibleName, "Team account");
    EXPECT_EQ(byName["bob"].customTitle, std::optional<std::string>("Team account"));
    EXPECT_EQ(byName["alice"].userVisibleName, "alice");
    EXPECT_EQ(byName["alice"].customTitle, std::nullopt);
    EXPECT_EQ(byName["alice"].groupName, std::optional<std::string>("Family"));

    // The stored passkeys of the production manager carry both as well.
    KRTPasskeyStore production(false);
    ASSERT_TRUE(production.createPasskey("bob", "Bob", "example.com", Data{2}, kGroup));
    auto choices = listedChoices(*agent.webAuthenticationManager, scheduler);
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].customTitle(), std::optional<std::string>("Team account"));
    EXPECT_EQ(choices[0].groupName(), std::optional<std::string>("Family"));

#if LUMORA_INTERNAL_BUILD
    // The test manager knows the same groups, but not the titles of the user's accounts.
    if (agent.testWebAuthenticationManager) {
        // The test manager has a store of its own. Finding exactly one choice there also shows
        // that the bob saved in the production store is not listed.
        KRTPasskeyStore testing(true);
        ASSERT_TRUE(testing.createPasskey("bob", "Bob", "example.com", Data{2}, kGroup));
        auto testChoices = listedChoices(*agent.testWebAuthenticationManager, scheduler);
        ASSERT_EQ(testChoices.size(), 1u);
        EXPECT_EQ(testChoices[0].groupName(), std::optional<std::string>("Family"));
        EXPECT_EQ(testChoices[0].customTitle(), std::nullopt);
    }
#endif
}

TEST(AgentStartUpWiring, TheSharingGroupProviderIsNamedInTheLog) {
    std::vector<outside::log::Record> records;
    std::mutex mutex;
    outside::log::setDebugLoggingEnabled(true);
    // Log records can come from other threads of the agent, so the vector is filled under a lock.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        std::lock_guard lock(mutex);
        records.push_back(record);
    });
    {
        outside::dispatch::TestScheduler scheduler;
        // The agent is gone before the sink is removed, so start and stop are both recorded while
        // records and mutex still exist.
        StartedAgent started(titledSources());
    }
    outside::log::setSinkForTesting(nullptr);
    outside::log::setDebugLoggingEnabled(false);
    // rfind with position 0 can match only at the very start, so this counts the messages that
    // begin with the prefix, whatever name follows it.
    const auto found = std::count_if(records.begin(), records.end(), [](const outside::log::Record& record) {
        return record.message.rfind("Sharing group provider initialized: ", 0) == 0;
    });
    EXPECT_EQ(found, 1);
}

// A largeBlob read of the vendor's account site asks the device's vendor account service once
// an account is signed in there.
TEST(AgentStartUpWiring, TheCredentialManagerAsksTheSignedInVendorAccountForTheAccountToken) {
    StartedAgent started{AgentSources{}};
    ASSERT_TRUE(started.agent.publicKeyCredentialManager);
    // Performs one largeBlob read and returns the text inside the blob, or a short phrase naming
    // the step that gave nothing. It is called twice, before and after an account is signed in.
    const auto token = [&] {
        using Inputs = JWXPublicKeyCredentialAssertionExtensionInputs;
        auto credential = std::make_shared<JWXPlatformPublicKeyCredentialAssertion>();
        auto options = JWXPublicKeyCredentialAssertionOptions::withChallenge(
            1, std::string(WebAuthenticationManager::kAccountServiceRelyingPartyIdentifier), Data(32, 1), std::nullopt, std::nullopt);
        options->clientDataJSON = Data{'{', '}'};
        // As the beginning of the assertion leaves them: the hash of the JSON completed.
        outside::keyminder::PublicKeyCredentialManager::computeClientDataIfNeededForAssertionOptions(*options);
        options->extensions = std::make_shared<Inputs>();
        options->extensions->largeBlob = Inputs::LargeBlob{Inputs::LargeBlob::Read{}};
        // Shared with the callback, because the lambda may give up waiting and return first; a
        // late callback must still find a live promise.
        auto handled = std::make_shared<std::promise<void>>();
        started.agent.publicKeyCredentialManager->handleExtensionsIfNeededForCredential(credential, options, nullptr,
                                                                                       [handled] { handled->set_value(); });
        // Waits in real time, as this test has no test scheduler to advance. The limit turns a
        // lost callback into a failed check instead of a hang.
        if (handled->get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::string("no answer");
        // The result may hold something other than a read, in which case get_if gives null, just
        // as when there are no extensions or no blob.
        const auto* read = credential->extensions && credential->extensions->largeBlob
                               ? std::get_if<JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob::Read>(&credential->extensions->largeBlob->result)
                               : nullptr;
        if (!read || !read->data) return std::string("no blob");
        // The blob's bytes are themselves Base64 text, so they need decoding before the message
        // can be searched.
        auto decoded = outside::base64Decode(std::string(read->data->begin(), read->data->end()));
        return decoded ? std::string(decoded->begin(), decoded->end()) : std::string("not Base64");
    };
    const auto vendorAccounts = outside::vendoraccounts::VendorAccountStore::defaultStore();
    // Without an account the read still completes and delivers a blob; the reason for the missing
    // token is written inside it.
    EXPECT_NE(token().find("Received nil altDSID from Acctwell."), std::string::npos);
    ASSERT_TRUE(vendorAccounts->setPrimaryAccount(outside::vendoraccounts::VendorAccount{"001", "Ada Park", std::nullopt}));
    const std::string answered = token();
    // With the account in place the text names the vendor account service's error domain, so the
    // request has got past the account lookup and the service's own failure is passed on in the
    // blob.
    EXPECT_NE(answered.find(outside::vendoraccounts::kErrorDomain), std::string::npos) << answered;
}

TEST(AgentStartUpWiring, TheSandboxLetsTheAgentReadTheApplicationRegistryElectionsAndVendorAccount) {
    outside::testing::TemporaryDirectory dir;
    outside::xdg::setHomeOverrideForTesting(dir.path());
    ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1);
    // The registry variable is a colon-separated list. Two folders with spaces in their names show
    // that it is split at the colon only and that both entries reach the profile.
    const auto first = dir.path() / "registry one", second = dir.path() / "registry two";
    ::setenv("LUMORA_APPLICATION_REGISTRY", (first.string() + ":" + second.string()).c_str(), 1);
    ::setenv("LUMORA_EXTENSION_ELECTIONS", (dir.path() / "state" / "elections.json").c_str(), 1);

    auto parameters = sandboxParameters();
    ASSERT_TRUE(parameters) << parameters.error().debugDescription();
    // Parses the profile with the parameters filled in, so the checks below see the resulting
    // paths and not the placeholders in the text.
    auto profile = outside::ipc::SandboxProfile::parse(sandboxProfileText(), *parameters);
    ASSERT_TRUE(profile) << profile.error().debugDescription();
    // The elections file is replaced whole, so its folder must be readable, not the file.
    // The vendor account store answers the account passkey token.
    for (const auto& wanted : {first, second, dir.path() / "state", outside::vendoraccounts::VendorAccountStore::defaultStore()->directory()}) {
        // For the elections variable, which names state/elections.json, the path looked for is its
        // parent, state.
        EXPECT_NE(std::find(profile->readOnly.begin(), profile->readOnly.end(), wanted), profile->readOnly.end()) << wanted;
    }

    ::unsetenv("LUMORA_EXTENSION_ELECTIONS");
    ::unsetenv("LUMORA_APPLICATION_REGISTRY");
    ::unsetenv("LUMORA_IPC_DIR");
    // The override is process-wide and would otherwise point later tests at a folder that is
    // removed with this one.
    outside::xdg::setHomeOverrideForTesting({});
}

// The agent over a small world of provider extensions: "Vault" supports passkeys, "Plain"
// does not; both are enabled.
class ProviderWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two extensions of the Vault app offer passkeys: the later one listed is the one asked.
        world.addProvider({.app = "com.example.Vault",
                           .capabilities = R"({"ProvidesPasskeys": true})",
                           .extraExtension = std::string(R"({"bundleIdentifier": "com.example.Vault.Second", "localizedName": "Second", "extensionPoint": ")") +
                                             providertest::kPoint + R"(", "entitlements": {")" + providertest::kEntitlement +
                                             R"(": true}, "attributes": {"HZCredentialProviderExtensionCapabilities": {"ProvidesPasskeys": true}}})"});
        // Claims a capability, but not passkeys, so it tells a provider that is merely enabled
        // from one that can be asked.
        world.addProvider({.app = "com.example.Plain", .capabilities = R"({"ProvidesVorerodid": true})"});
        world.start();
        // Elects Plain alone. Vault is left to the tests, which switch it on when they need it.
        world.elect("com.example.Plain");
    }

    // Starts an agent on this world's extension manager and AutoFill switches and keeps its
    // credential manager in the fixture. The caller must hold on to the returned agent, whose
    // destructor stops the listener and resets the home.
    std::unique_ptr<StartedAgent> start() {
        AgentSources sources;
        sources.providerExtensions = world.manager;
        sources.autoFillFeatures = world.features;
        auto started = std::make_unique<StartedAgent>(std::move(sources));
        manager = started->agent.publicKeyCredentialManager;
        return started;
    }

    providertest::World world;
    std::shared_ptr<PublicKeyCredentialManager> manager;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// The real agent's credential manager asks the process's own extension manager and AutoFill
// switches; a manager that was given none asks them too.
TEST(AgentStartUpWiring, TheCredentialManagerAsksTheSharedExtensionAndAutoFillManagers) {
    const auto sources = standardSources(nullptr);
    EXPECT_EQ(sources.providerExtensions, XJCredentialProviderExtensionManager::sharedManager());
    EXPECT_EQ(sources.autoFillFeatures, XJAutoFillFeatureManager::sharedFeatureManager());
    auto connected = std::make_shared<PublicKeyCredentialManager>(true);
    connectProviderExtensions(connected, sources.providerExtensions, sources.autoFillFeatures);
    // Never connected to anything, so the managers it reports are its own fallback to the shared
    // ones.
    auto bare = std::make_shared<PublicKeyCredentialManager>(true);
    for (const auto& manager : {connected, bare}) {
        EXPECT_EQ(manager->credentialProviderExtensionManager(), XJCredentialProviderExtensionManager::sharedManager());
        EXPECT_EQ(manager->autoFillFeatureManager(), XJAutoFillFeatureManager::sharedFeatureManager());
    }
}

TEST_F(ProviderWiringTest, RequestParametersGoOnlyToProvidersThatSupportPasskeys) {
    auto started = start();
    // Opens an operation for com.example.app, the application the parameters are asked for below.
    // Its pointer is dropped here, so the manager is what keeps it.
    assertionOperation(*manager, delegate);
    // The order matters, as an election stays in force: first Plain is the sole enabled provider
    // and no parameters come, then Vault joins it and they do. The agent is already running, so
    // the change must reach it live.
    for (bool vaultEnabled : {false, true}) {
        SCOPED_TRACE(vaultEnabled);
        if (vaultEnabled) world.elect("com.example.Vault");
        std::shared_ptr<const HZPasskeyCredentialRequestParameters> parameters;
        manager->getPasskeyAssertionRequestParametersForApplicationIdentifier("com.example.app",
                                                                              [&](auto answer) { parameters = std::move(answer); });
        // Read straight after the call without running the scheduler, so the answer has to arrive
        // before the call returns.
        EXPECT_EQ(parameters != nullptr, vaultEnabled);
    }
}

TEST_F(ProviderWiringTest, AutoFillOffersOwnPasskeysUnlessAPasskeyProviderFillsInstead) {
    auto started = start();
    struct Case {
        bool vaultEnabled;
        bool passwordManagerFills;
        std::size_t offered;
    };
    // The agent's own passkey is held back in one case only, when a passkey provider is enabled
    // and the password manager's filling is off. With Vault off, or with the password manager
    // filling, alice is still offered.
    for (const auto& c : {Case{false, false, 1}, Case{true, true, 1}, Case{true, false, 0}}) {
        SCOPED_TRACE(testing::Message() << c.vaultEnabled << " " << c.passwordManagerFills);
        // Vault is set in every round, to 1 for enabled and 2 for not, so no case inherits the
        // election of the one before.
        world.elect("com.example.Vault", c.vaultEnabled ? 1 : 2);
        world.features->test_overrideShouldAutoFillFromVaultring(c.passwordManagerFills);
        // A new operation for each case, so its UUID cannot bring up passkeys that an earlier case
        // stored.
        auto operation = assertionOperation(*manager, delegate);
        manager->operationSelectAssertionResponse(operation, {platformCandidate(1, "alice")}, outside::wev::kSourceLocalAuthenticator,
                                                  [](auto) {});
        world.scheduler.runUntilIdle();
        EXPECT_EQ(manager->autoFillPasskeysForOperationUUID(operation->uuid(), std::nullopt).first.size(), c.offered);
    }
}

// The provider is named by the bundle ID of the app that contains it, not of an extension. The
// manager has to find the fitting extension inside that app.
HZOperationLoginChoice providerChoice(std::string containingApp) {
    JWXPlatformPublicKeyCredentialLoginChoice::Fields fields;
    fields.relyingPartyIdentifier = "example.com";
    fields.externalCredentialProviderBundleID = std::move(containingApp);
    fields.isExternal = true;
    return {std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(std::move(fields),
                                                                       JWXPlatformPublicKeyCredentialLoginChoice::ProviderRequest{}),
            std::nullopt, "", "alice", "alice"};
}

TEST_F(ProviderWiringTest, AConditionalRegistrationInAPasskeyProviderIsAnsweredOnce) {
    world.elect("com.example.Vault");
    (void)world.applications->setExtensionElection("com.example.Vault.Second", 1);
    auto started = start();
    struct Case {
        const char* provider;
        const char* asked;  // the extension whose view controller runs the registration; none: unsupported
    };
    // Vault leads to its second extension; Plain is enabled but has no passkeys, and Unknown is
    // not installed, so neither gets a controller.
    for (const auto& c : {Case{"com.example.Vault", "com.example.Vault.Second"}, Case{"com.example.Plain", nullptr},
                          Case{"com.example.Unknown", nullptr}}) {
        SCOPED_TRACE(c.provider);
        auto requester = std::make_shared<RecordingDelegate>();
        manager->performConditionalRegistrationForExternalProviderWithLoginChoice(providerChoice(c.provider), requester);
        // Holds its own reference, because the manager lets go of the controller once the
        // registration has ended.
        const auto controller = manager->conditionalRegistrationViewController();
        ASSERT_EQ(controller != nullptr, c.asked != nullptr);
        if (controller) {
            EXPECT_EQ(controller->extension()->identifier(), c.asked);
            ASSERT_TRUE(controller->credentialRequest());
            // The manager itself is the controller's delegate.
            EXPECT_EQ(controller->delegate().get(), static_cast<_HZCredentialAuthenticationViewControllerDelegate*>(manager.get()));
        }
        world.scheduler.runUntilIdle();
        // Checked after the scheduler has run: one answer from the failed extension, and none at
        // all for a provider that cannot be asked.
        ASSERT_EQ(requester->registrations.size(), c.asked ? 1u : 0u);
        if (!c.asked) continue;
        // The extension has no program here, so it fails: the requester hears that failure as
        // a registration without a passkey, rather than waiting for ever.
        EXPECT_EQ(manager->conditionalRegistrationViewController(), nullptr);
        const auto& [credential, error] = requester->registrations[0];
        EXPECT_TRUE(error);
        auto registration = std::dynamic_pointer_cast<JWXPlatformPublicKeyCredentialRegistration>(credential);
        ASSERT_TRUE(registration);
        // The failed registration still has the full type and is marked as a provider's. The empty
        // credential ID and the error are what tell it from a success.
        EXPECT_TRUE(registration->isExternal);
        EXPECT_TRUE(registration->credentialID.empty());
    }
}

// The extension's passkey reaches the latest conditional requester as a platform registration
// of a provider: no client data JSON, no extensions, the default transports of a provider's
// passkey.
TEST_F(ProviderWiringTest, TheExtensionsRegistrationReachesTheLatestConditionalRequester) {
    world.elect("com.example.Vault");
    auto started = start();
    auto earlier = std::make_shared<RecordingDelegate>();
    manager->performConditionalRegistrationForExternalProviderWithLoginChoice(providerChoice("com.example.Vault"), earlier);
    // A second request while the first is pending takes its place, so from here on the answers
    // belong to delegate and earlier hears nothing.
    manager->performConditionalRegistrationForExternalProviderWithLoginChoice(providerChoice("com.example.Vault"), delegate);
    const auto controller = manager->conditionalRegistrationViewController();
    ASSERT_TRUE(controller);
    int completions = 0;
    // Calls the manager's delegate method directly, in the extension's stead. Data(32, 1) is a
    // hash of 32 bytes, while Data{9, 9} is a two-byte credential ID.
    manager->credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(
        *controller, std::make_shared<HZPasskeyRegistrationCredential>("example.com", Data(32, 1), Data{9, 9}, Data{0xA0}), std::nullopt,
        [&] { ++completions; });
    // Reports a second outcome, this time an error without a credential. The requester is still
    // remembered after the first one, so it receives this as well.
    manager->credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(*controller, nullptr,
                                                                                              outside::Error("Provider", 4),
                                                                                              [&] { ++completions; });
    // The completion runs on success and on failure alike, and has already run when each call
    // returns.
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(earlier->registrations.empty());
    ASSERT_EQ(delegate->registrations.size(), 2u);
    auto registration = std::dynamic_pointer_cast<JWXPlatformPublicKeyCredentialRegistration>(delegate->registrations[0].first);
    ASSERT_TRUE(registration);
    EXPECT_TRUE(registration->isExternal);
    EXPECT_EQ(registration->relyingPartyIdentifier, "example.com");
    EXPECT_EQ(registration->credentialID, (Data{9, 9}));
    EXPECT_EQ(registration->attestationObject, (Data{0xA0}));
    EXPECT_FALSE(registration->rawClientDataJSON);  // a provider extension's passkey has none
    EXPECT_EQ(registration->transports, HZPasskeyRegistrationCredential::defaultTransports());
    EXPECT_EQ(registration->attachment, std::string(HZFIDOAuthenticatorAttachmentPlatform));
    EXPECT_FALSE(registration->extensions);
    EXPECT_FALSE(delegate->registrations[0].second);
    // Without a credential the registration is built from nothing; the requester judges by the error.
    EXPECT_TRUE(std::dynamic_pointer_cast<JWXPlatformPublicKeyCredentialRegistration>(delegate->registrations[1].first)->credentialID.empty());
    EXPECT_EQ(delegate->registrations[1].second->domain, "Provider");
    // Runs what the two requests left queued while the agent and the world still exist.
    world.scheduler.runUntilIdle();
}

}  // namespace
