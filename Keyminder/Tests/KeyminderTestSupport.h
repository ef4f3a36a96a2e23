// Shared pieces of the agent's tests: a web authentication manager over a private passkey
// store with a stand-in user verifier, helpers that wait for its completions under the test
// scheduler, request builders, and the independent verifier (python-fido2) run on a JSON
// description of what the agent produced.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/UserVerifier.h"
#include "Keyminder/WebAuthenticationManager.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Passkeys/KRTSavedAccountVaultringCoordinator.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/AppCredentials/XJProviderIdentitySource.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/XJPasskeyCredentialIdentity.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace keyminder_test {

using outside::Data;
using outside::keyminder::WebAuthenticationManager;

inline Data sha256(const Data& bytes) {
    const auto digest = outside::crypto::Sha256::hash(bytes);
    return Data(digest.begin(), digest.end());
}

// A provider identity service that answers passkey lookups with fixed identities, or holds
// the answer until the test releases it.
struct FakeIdentitySource final : XJProviderIdentitySource {
    std::vector<XJCredentialIdentityPtr> identities;
    bool holdAnswer = false;
    // Answer only with the identities of the domains asked for, as the identity service does.
    bool matchDomains = false;
    FetchCompletion held;
    std::vector<std::string> askedDomains;

    void fetchPasskeyCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, FetchCompletion completion) override {
        askedDomains = domains;
        auto answer = identities;
        if (matchDomains)
            std::erase_if(answer, [&](const auto& i) { return std::find(domains.begin(), domains.end(), i->serviceIdentifier()) == domains.end(); });
        if (holdAnswer) held = std::move(completion);
        else completion(std::move(answer));
    }
    void fetchPasswordCredentialIdentitiesMatchingDomains(std::vector<std::string>, FetchCompletion c) override { c({}); }
    void fetchAllCredentialIdentitiesMatchingDomains(std::vector<std::string>, FetchCompletion c) override { c({}); }
    void fetchAllPaskeyCredentialIdentitiesWithCompletion(FetchCompletion c) override { c({}); }
    void fetchOneTimeCodeCredentialIdentitiesMatchingDomains(std::vector<std::string>, FetchCompletion c) override { c({}); }
};

// A stored passkey's login choice for an operation: the credential identifier and user handle
// are the Base64 of the texts given.
inline JWXPlatformPublicKeyCredentialLoginChoice storedChoice(const std::string& credentialID, outside::UUID operation,
                                                              const std::string& relyingParty = "example.com",
                                                              const std::string& name = "alice") {
    auto b64 = [](const std::string& text) { return outside::base64Encode(Data(text.begin(), text.end())); };
    return *JWXPlatformPublicKeyCredentialLoginChoice::initWithName(name, name, std::nullopt, {b64(credentialID), ""}, b64("user"),
                                                                    relyingParty, operation, "", std::nullopt);
}

// The same stored passkey's choice offered for another operation.
inline JWXPlatformPublicKeyCredentialLoginChoice offeredFor(const JWXPlatformPublicKeyCredentialLoginChoice& choice, outside::UUID operation) {
    return *JWXPlatformPublicKeyCredentialLoginChoice::initWithName(choice.name(), choice.displayName(), choice.customTitle(),
                                                                    *choice.identifier(), choice.userHandle(),
                                                                    choice.relyingPartyIdentifier().value_or(""), operation,
                                                                    choice.groupID(), choice.groupName());
}

inline XJCredentialIdentityPtr providerPasskey(std::string user, std::string credentialID, std::int64_t rank, std::string provider) {
    auto identity = std::make_shared<XJPasskeyCredentialIdentity>("example.com", 0, "record-" + user, std::move(user), rank,
                                                                  std::move(credentialID), outside::base64Encode(Data{'h'}));
    identity->setOwningExtensionState(
        std::make_shared<XJCredentialProviderExtensionState>(true, false, std::move(provider), std::nullopt, "com.example.vault", std::nullopt));
    return identity;
}

// A provider's passkey as the identity service hands it to the credential store.
inline XJCredentialIdentityPtr providerPasskey(const outside::keyminder::ExternalPasskeyIdentity& passkey) {
    auto identity = std::make_shared<XJPasskeyCredentialIdentity>(passkey.relyingPartyIdentifier, 0, passkey.recordIdentifier,
                                                                  passkey.userName, 0, passkey.credentialID, passkey.userHandle);
    identity->setOwningExtensionState(std::make_shared<XJCredentialProviderExtensionState>(
        true, false, passkey.providerName, std::nullopt, passkey.providerBundleIdentifier, std::nullopt));
    return identity;
}

// An identity service offering these provider passkeys, for a manager's credential store lookups.
inline std::shared_ptr<FakeIdentitySource> identityServiceOffering(const std::vector<outside::keyminder::ExternalPasskeyIdentity>& passkeys) {
    auto source = std::make_shared<FakeIdentitySource>();
    for (const auto& passkey : passkeys) source->identities.push_back(providerPasskey(passkey));
    return source;
}

inline outside::keyminder::ProviderIdentitySourceFactory serving(std::shared_ptr<XJProviderIdentitySource> source) {
    return [source] { return source; };
}

// A public key credential manager whose credential store lookups reach no identity service
// (no provider extension offers a passkey) unless the test gives one.
// The credential provider extensions and AutoFill switches a credential manager asks, set by
// the test: whether an enabled extension supports passkeys and whether AutoFill fills from the
// password manager.
struct ProviderSwitches {
    std::shared_ptr<XJAutoFillFeatureManager> features = std::make_shared<XJAutoFillFeatureManager>();
    std::shared_ptr<XJCredentialProviderExtensionManager> extensions = XJCredentialProviderExtensionManager::make(nullptr, features);

    void set(bool extensionSupportsPasskeys, bool autoFillFromPasswordManager = true) const {
        extensions->test_overrideAtLeastOneExtensionSupportsPasskeys(extensionSupportsPasskeys);
        features->test_overrideShouldAutoFillFromVaultring(autoFillFromPasswordManager);
    }
};

// Gives `manager` switches of its own, set as given, in place of the process's shared managers.
inline ProviderSwitches useProviderSwitches(outside::keyminder::PublicKeyCredentialManager& manager,
                                            bool extensionSupportsPasskeys = false, bool autoFillFromPasswordManager = true) {
    ProviderSwitches switches;
    switches.set(extensionSupportsPasskeys, autoFillFromPasswordManager);
    manager.setCredentialProviderExtensionManager(switches.extensions);
    manager.setAutoFillFeatureManager(switches.features);
    return switches;
}

// No enabled extension supports passkeys unless the test says so (useProviderSwitches).
inline std::shared_ptr<outside::keyminder::PublicKeyCredentialManager> credentialManager(bool isForTesting,
                                                                                         std::shared_ptr<KRTPasskeyStore> store) {
    auto manager = std::make_shared<outside::keyminder::PublicKeyCredentialManager>(isForTesting, std::move(store));
    manager->setProviderIdentitySourceForTesting([] { return std::shared_ptr<XJProviderIdentitySource>(); });
    useProviderSwitches(*manager);
    return manager;
}

// A vaultring coordinator whose titles and last-used records are the test's functions.
struct StandInCoordinator : KRTSavedAccountVaultringCoordinator {
    using Titles = std::function<std::optional<std::string>(const std::string& userHandle, const std::string& rp, const std::string& group)>;
    using Uses = std::function<void(const std::string& userHandle, const std::string& rp, const std::string& group, outside::Date,
                                    const std::shared_ptr<KRTSavedAccountContext>& context)>;
    explicit StandInCoordinator(Titles titles, Uses uses = nullptr)
        : KRTSavedAccountVaultringCoordinator(true), titles(std::move(titles)), uses(std::move(uses)) {}
    std::optional<std::string> customTitleForPasskeyWithUserHandle(const std::string& userHandle, const std::string& rp,
                                                                   const std::string& group) const override {
        return titles ? titles(userHandle, rp, group) : std::nullopt;
    }
    void setLastUsedDate(outside::Date date, const std::string& userHandle, const std::string& rp, const std::string& group,
                         const std::shared_ptr<KRTSavedAccountContext>& context) override {
        if (uses) uses(userHandle, rp, group, date, context);
    }
    Titles titles;
    Uses uses;
};

struct StandInVerifier : outside::keyminder::UserVerifier {
    int calls = 0;
    bool accept = true;
    void evaluate(const JWXLocalAuthenticationContext&, std::function<void(outside::Status)> completion) override {
        ++calls;
        if (accept) return completion(outside::Status{});
        completion(outside::Error::withDescription("StandInVerifier", 7, "The user could not be verified."));
    }
};

// A requester of the public key credential manager that records what it hears.
struct RecordingDelegate : HZPublicKeyCredentialManagerDelegate {
    std::vector<std::int64_t> errors;
    std::vector<std::vector<HZOperationLoginChoice>> platformChoices;
    std::vector<std::vector<HZOperationLoginChoice>> securityKeyChoices;
    int correctPINs = 0;
    std::optional<std::string> pinAnswer;

    void didReceiveError(std::int64_t kind) override { errors.push_back(kind); }
    void didFetchPlatformLoginChoices(std::optional<std::vector<HZOperationLoginChoice>> choices) override {
        platformChoices.push_back(choices.value_or(std::vector<HZOperationLoginChoice>{}));
    }
    void didFetchSecurityKeyLoginChoices(std::vector<HZOperationLoginChoice> choices) override {
        securityKeyChoices.push_back(std::move(choices));
    }
    void didEnterCorrectPIN() override { ++correctPINs; }
    void requestPINWithRemainingRetries(std::uint64_t, std::function<void(std::string)> done) override { done(pinAnswer.value_or("")); }
    void requestNewPINWithMinLength(std::uint64_t, std::function<void(std::string)> done) override { done(""); }
    void didCompleteAssertionWithCredential(std::shared_ptr<JWXCredentialProtocol> credential, std::optional<outside::Error> error) override {
        completions.emplace_back(std::move(credential), std::move(error));
    }
    void didCompleteRegistrationWithCredential(std::shared_ptr<JWXCredentialProtocol> credential, std::optional<outside::Error> error) override {
        registrations.emplace_back(std::move(credential), std::move(error));
    }
    bool isAutoFillOperation() override { return autoFill; }
    bool isCABLEAuthenticatorRequest() override { return cable; }
    bool cable = false;
    bool urlMatchesRequestOrigin(const outside::URL& url) override {
        return url.scheme() + "://" + url.percentEncodedHost().value_or("") == requestOrigin;
    }
    std::string requestOrigin = "https://example.com";
    std::vector<std::pair<std::shared_ptr<JWXCredentialProtocol>, std::optional<outside::Error>>> registrations;
    std::vector<std::pair<std::shared_ptr<JWXCredentialProtocol>, std::optional<outside::Error>>> completions;
    bool autoFill = false;
};

// A public key credential manager over a private passkey store; handle() runs its extension
// output step (of assertions or of registrations) for one credential and checks that the
// completion ran exactly once.
template <typename Options, typename Response>
class ExtensionOutputFixture : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTPasskeyStore> store = std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring");
    std::shared_ptr<outside::keyminder::PublicKeyCredentialManager> manager =
        std::make_shared<outside::keyminder::PublicKeyCredentialManager>(false, store);

    void handle(std::shared_ptr<JWXCredentialProtocol> credential, std::shared_ptr<Options> options, std::shared_ptr<Response> response) {
        int completions = 0;
        manager->handleExtensionsIfNeededForCredential(std::move(credential), std::move(options), std::move(response),
                                                       [&] { ++completions; });
        scheduler.runUntilIdle();
        EXPECT_EQ(completions, 1);
    }
};

inline std::shared_ptr<JWXPublicKeyCredentialCreationOptions> creationOptions(const std::string& rp, Data userHandle,
                                                                              std::string userName = "alice") {
    auto options = std::make_shared<JWXPublicKeyCredentialCreationOptions>();
    options->relyingPartyIdentifier = rp;
    options->challenge = Data(32, 0x11);
    options->userName = std::move(userName);
    options->userDisplayName = "Alice";
    options->userIdentifier = std::move(userHandle);
    options->supportedAlgorithmIdentifiers = {-7};
    options->attestationPreference = "none";
    options->extensions = std::make_shared<JWXPublicKeyCredentialRegistrationExtensionInputs>();
    return options;
}

inline std::shared_ptr<JWXCredentialRequestContext> assertionContext(const std::string& rp, std::int64_t requestStyle = 0) {
    auto context = std::make_shared<JWXCredentialRequestContext>(JWXCredentialRequestContext::kPlatformAssertion);
    context->relyingPartyIdentifier = rp;
    context->platformKeyCredentialAssertionOptions = JWXPublicKeyCredentialAssertionOptions::withChallenge(
        JWXPublicKeyCredentialAssertionOptions::kKindPlatform, rp, Data(32, 0x22), std::nullopt, std::nullopt);
    context->platformKeyCredentialAssertionOptions->extensions = std::make_shared<JWXPublicKeyCredentialAssertionExtensionInputs>();
    context->requestStyle = requestStyle;
    return context;
}

inline std::string hex(const Data& bytes) { return outside::hexEncode(bytes); }

// A saved-account store on `directory` that does not look for other writers' changes by itself.
inline std::shared_ptr<KRTSavedAccountStore> savedAccountStoreIn(const std::filesystem::path& directory) {
    KRTSavedAccountStore::Options options;
    options.directory = directory;
    options.externalChangePollInterval = std::chrono::nanoseconds(0);
    auto made = KRTSavedAccountStore::makeWithOptions(options);
    EXPECT_TRUE(made) << made.error().debugDescription();
    return made ? *made : nullptr;
}

// Removes every account of `store`, live or recently deleted, for good (a test that works on the
// process's shared store leaves it as it found it).
inline void removeEveryAccount(KRTSavedAccountStore& store, outside::dispatch::TestScheduler& scheduler) {
    auto all = store.savedAccounts();
    if (auto deleted = store.allRecentlyDeletedSavedAccounts()) all.insert(all.end(), deleted->begin(), deleted->end());
    for (const auto& account : all) {
        bool removed = false;
        store.removeCredentialTypes(KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey |
                                        KRTSavedAccountCredentialTypeSignInWithZantic | KRTSavedAccountCredentialTypeDiskwardRecoveryKey,
                                    account, [&] { removed = true; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return removed; }, std::chrono::seconds(20)));
    }
}

// Runs the independent verifier on `input`; true when every check passed. Defined in its own
// source: only that file needs the verifier's path, so the tests that include this header
// still compile in batches.
bool independentlyVerified(const outside::Value& input, const std::filesystem::path& dir);

// A manager made as the agent makes one, with the test's collaborators put in its place.
inline std::shared_ptr<WebAuthenticationManager> managerWithDependencies(bool isForTesting, WebAuthenticationManager::Dependencies deps) {
    auto manager = WebAuthenticationManager::managerForTesting(isForTesting);
    manager->replaceDependenciesForTesting(std::move(deps));
    return manager;
}

class ManagerFixture : public ::testing::Test {
protected:
    void SetUp() override { manager = makeManager(false); }

    std::shared_ptr<WebAuthenticationManager> makeManager(bool forTesting) {
        WebAuthenticationManager::Dependencies deps;
        deps.passkeyStore = std::make_shared<KRTPasskeyStore>(forTesting, nullptr, dir.path() / "vaultring");
        deps.userVerifier = verifier;
        return managerWithDependencies(forTesting, std::move(deps));
    }

    template <typename T, typename Call>
    outside::Result<T> await(Call call) {
        std::optional<outside::Result<T>> out;
        call([&](outside::Result<T> r) { out.emplace(std::move(r)); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(out.has_value());
        if (!out) return outside::Error("test", 0);
        return std::move(*out);
    }

    outside::Result<WebAuthenticationManager::Registration> registerPasskey(
        const std::shared_ptr<JWXPublicKeyCredentialCreationOptions>& options,
        WebAuthenticationManager::Context context = nullptr) {
        return await<WebAuthenticationManager::Registration>(
            [&](auto done) { manager->createPasskey(options, context, false, nullptr, done); });
    }

    outside::Result<outside::UUID> begin(const std::shared_ptr<JWXCredentialRequestContext>& context, std::string app = "app") {
        return await<outside::UUID>([&](auto done) { manager->beginOperation(app, context, nullptr, done); });
    }

    outside::Result<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>> choices(outside::UUID operation) {
        return await<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>>([&](auto done) { manager->passkeyAssertionLoginChoices(operation, done); });
    }

    outside::Result<WebAuthenticationManager::Assertion> assertWith(const JWXPlatformPublicKeyCredentialLoginChoice& choice,
                                                                    WebAuthenticationManager::Context context = nullptr) {
        return await<WebAuthenticationManager::Assertion>([&](auto done) { manager->performAssertion(choice, context, done); });
    }

    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<StandInVerifier> verifier = std::make_shared<StandInVerifier>();
    std::shared_ptr<WebAuthenticationManager> manager;
};

}  // namespace keyminder_test
