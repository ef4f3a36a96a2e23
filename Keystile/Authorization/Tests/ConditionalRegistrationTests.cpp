// The conditional-registration requester: which provider extension it starts, what the agent
// receives for each way the extension can answer, and that the agent is always answered once.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Keystile/Authorization/HZAccountUpgradeInformation.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/_HZConditionalRegistrationRequester.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/Tests/WebAuthnTestVectors.h"

using outside::Data;
using outside::desktop::BundleRecord;

namespace {

using outside::desktop::Extension;
using outside::desktop::ExtensionPtr;

// What the registry knows of the containing app: a full record, a record marked as placeholder, or
// none at all. Only the first may lead to a started extension.
enum class App { installed, placeholder, unknown };

// An extension of `app` as the registry hands it out; its own record names the app in every case.
ExtensionPtr extension(std::string identifier, std::string app, App containing = App::installed) {
    BundleRecord record;
    record.kind = outside::desktop::BundleRecordKind::ApplicationExtension;
    record.bundleIdentifier = std::move(identifier);
    // Reads the identifier back from the record, because the parameter has already been moved
    // from. For the vault this gives
    // "/Applications/com.example.vault/PlugIns/com.example.vault.a".
    record.bundleURL = "/Applications/" + app + "/PlugIns/" + record.bundleIdentifier;
    // Set even when the app is unknown, so a requester that trusted this name alone would wrongly
    // take the app for installed.
    record.containingBundleIdentifier = app;
    // Stays empty for App::unknown. For a placeholder the record is complete apart from the flag,
    // so the flag alone must make the difference.
    std::optional<BundleRecord> container;
    if (containing != App::unknown) {
        container.emplace();
        container->bundleIdentifier = app;
        container->bundleURL = "/Applications/" + app;
        container->isPlaceholder = containing == App::placeholder;
    }
    // The empty weak pointer means that no registry stands behind the extension, so these tests
    // may only rely on the data in its records.
    return std::make_shared<Extension>(std::move(record), std::move(container), std::weak_ptr<outside::desktop::ExtensionRegistry>());
}

// One flag answers for every extension, so a test switches passkey support for the whole list at
// once.
struct Extensions : HZConditionalRegistrationExtensionSource {
    std::vector<ExtensionPtr> enabled;
    bool passkeys = true;
    std::vector<ExtensionPtr> getEnabledExtensionsSynchronously() override { return enabled; }
    bool extensionSupportsPasskeys(const Extension&) override { return passkeys; }
};

// Keeps what the factory was given and starts nothing. The extension's answers are played by the
// tests, which call the requester's delegate methods directly.
struct Host : _HZCredentialAuthenticationViewController {
    std::string extension;
    std::shared_ptr<HZPasskeyCredentialRequest> request;
    bool conditional = false;
};

// The handler captures this object by address, and a requester answers open requests when it is
// destroyed. Since the fixture's requester outlives a test's locals, each request has to be
// answered, or the requester reset, before its Answer goes out of scope.
struct Answer {
    int calls = 0;
    std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration> registration;
    std::optional<outside::Error> error;
    _HZConditionalRegistrationRequester::RegistrationHandler handler() {
        return [this](auto r, auto e) {
            ++calls;
            registration = std::move(r);
            error = std::move(e);
        };
    }
};

// Passing nullopt makes a choice that names no provider. Relying party and client data hash match
// those in goodPasskey, which the requester's check of the answer depends on.
JWXPlatformPublicKeyCredentialLoginChoice choice(std::optional<std::string> provider) {
    JWXPlatformPublicKeyCredentialLoginChoice::Fields f;
    f.relyingPartyIdentifier = "example.com";
    f.externalCredentialProviderBundleID = std::move(provider);
    f.isExternal = true;
    JWXPlatformPublicKeyCredentialLoginChoice::ProviderRequest p;
    p.name = "alice";
    p.credentialID = "AQID";
    p.clientDataHash = Data(32, 0x5A);
    // One excluded credential, which must turn up in the request that the extension receives.
    p.excludedCredentialIDs = {Data{4}};
    return JWXPlatformPublicKeyCredentialLoginChoice(std::move(f), std::move(p));
}

// Agrees with choice in relying party and client data hash, and takes ID and attestation from the
// same set of vectors. Changing the relying party alone is enough to have it refused, as the
// tampered passkey below shows.
std::shared_ptr<const HZPasskeyRegistrationCredential> goodPasskey() {
    return std::make_shared<HZPasskeyRegistrationCredential>("example.com", Data(32, 0x5A), *outside::hexDecode(vectors::kCredentialID),
                                                             *outside::hexDecode(vectors::kAttestationNone));
}

// The order of the members matters. The requester's initializer uses extensions, and its factory
// writes to hosts, so both come first; being destroyed in reverse, they are still there when the
// requester goes.
class ConditionalRegistrationTest : public ::testing::Test {
protected:
    std::shared_ptr<Extensions> extensions = std::make_shared<Extensions>();
    std::vector<std::shared_ptr<Host>> hosts;
    std::shared_ptr<_HZConditionalRegistrationRequester> requester = _HZConditionalRegistrationRequester::make(
        extensions, [this](const ExtensionPtr& ext, std::shared_ptr<HZPasskeyCredentialRequest> request, bool conditional) {
            auto host = std::make_shared<Host>();
            host->extension = ext->identifier();
            host->request = std::move(request);
            host->conditional = conditional;
            // The list keeps every host alive after the requester has let go of it, so tests can
            // look at an old host or answer from it once more.
            hosts.push_back(host);
            return host;
        });

    // Starts an upgrade for the vault app's provider and returns its host.
    std::shared_ptr<Host> start(Answer& answer) {
        requester->requestAutomaticPasskeyUpgradeWithLoginChoice(choice("com.example.vault"), answer.handler());
        // Gives the newest host the factory has made, or null if there has been none yet. The list
        // is not cleared between calls.
        return hosts.empty() ? nullptr : hosts.back();
    }
};

}  // namespace

TEST_F(ConditionalRegistrationTest, StartsTheLastMatchingExtensionWithoutInterface) {
    // Two extensions belong to the vault app and one to another app. The requester must skip the
    // foreign one and, of a and b, take b, the later in the list.
    extensions->enabled = {extension("com.other.ext", "com.other"), extension("com.example.vault.a", "com.example.vault"),
                           extension("com.example.vault.b", "com.example.vault")};
    Answer answer;
    auto host = start(answer);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->extension, "com.example.vault.b");
    EXPECT_TRUE(host->conditional);
    // The requester makes itself the host's delegate, which is how the extension's answer finds
    // its way back.
    EXPECT_EQ(host->delegate(), requester);
    ASSERT_TRUE(host->request);
    EXPECT_EQ(host->request->type(), HZCredentialRequestType::passkeyRegistration);
    ASSERT_TRUE(host->request->excludedCredentials());
    EXPECT_EQ(host->request->excludedCredentials()->size(), 1u);
    EXPECT_EQ(requester->credentialProviderViewController(), host);
    EXPECT_EQ(answer.calls, 0);  // answered by the extension, later
    requester.reset();           // or, if the requester goes first, by it
    EXPECT_EQ(answer.calls, 1);
}

// Nothing can be started in any of these cases, so the agent must hear an error before the call
// returns. There is no scheduler here that could deliver it later.
TEST_F(ConditionalRegistrationTest, UnsuitableProvidersAreAnsweredAtOnce) {
    struct Case {
        const char* name;
        std::optional<std::string> provider;
        bool passkeys;
    };
    const Case cases[] = {
        {"no provider named", std::nullopt, true},
        {"no enabled extension of the app", "com.example.missing", true},
        {"no passkey support", "com.example.vault", false},
        // The containing app counts as installed: one only named by the extension's record is none.
        {"the app only a placeholder", "com.example.placeholder", true},
        {"the app unknown", "com.example.unknown", true},
    };
    for (const auto& c : cases) {
        // The list is the same for every row, and the vault's extension in it would do. What fails
        // is decided by the provider named and by the passkey flag alone.
        extensions->enabled = {extension("com.example.vault.a", "com.example.vault"),
                               extension("com.example.placeholder.a", "com.example.placeholder", App::placeholder),
                               extension("com.example.unknown.a", "com.example.unknown", App::unknown)};
        extensions->passkeys = c.passkeys;
        Answer answer;
        requester->requestAutomaticPasskeyUpgradeWithLoginChoice(choice(c.provider), answer.handler());
        EXPECT_EQ(answer.calls, 1) << c.name;
        EXPECT_FALSE(answer.registration) << c.name;
        ASSERT_TRUE(answer.error) << c.name;
        // All refusals look alike: the same domain, code 1 and no user info. The agent cannot tell
        // from the error which of the reasons applied.
        EXPECT_TRUE(answer.error->is(JWXAuthorizationErrorDomain, 1)) << c.name;
        EXPECT_TRUE(answer.error->userInfo.empty()) << c.name;
        // The list is never cleared in this test, so staying empty also covers the rows before.
        EXPECT_TRUE(hosts.empty()) << c.name;
    }
}

// The rows go through one requester in turn. Each answer must reach the agent once, as either a
// registration or an error, call the host's completion and leave the requester free for the next
// row.
TEST_F(ConditionalRegistrationTest, EveryExtensionAnswerReachesTheAgentOnce) {
    extensions->enabled = {extension("com.example.vault.a", "com.example.vault")};
    const auto providerError = outside::Error("HZExtensionErrorDomain", 102);
    // Equal to goodPasskey except for the relying party, example.org instead of example.com, so
    // that difference alone causes the refusal.
    const auto tampered = std::make_shared<HZPasskeyRegistrationCredential>("example.org", Data(32, 0x5A),
                                                                            *outside::hexDecode(vectors::kCredentialID),
                                                                            *outside::hexDecode(vectors::kAttestationNone));
    struct Case {
        const char* name;
        // Plays the extension's answer on the requester. The last argument is the completion that
        // the host waits for.
        std::function<void(_HZConditionalRegistrationRequester&, Host&, std::function<void()>)> answer;
        bool expectRegistration;
        // Left empty either because a registration is expected or because the error comes from the
        // requester's own check; in that row only its presence is tested.
        std::optional<std::pair<std::string, std::int64_t>> expectError;
    };
    // The provider's own error, 102, passes through unchanged on both delegate methods. Where the
    // extension gives no usable passkey and no error either, the requester supplies the plain
    // authorization error with code 1.
    const Case cases[] = {
        {"a valid passkey",
         [](auto& r, auto& h, auto done) { r.credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(h, goodPasskey(), std::nullopt, done); },
         true, std::nullopt},
        {"a passkey for another relying party",
         [&](auto& r, auto& h, auto done) { r.credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(h, tampered, std::nullopt, done); },
         false, std::nullopt /* the check's own error */},
        {"the provider's error",
         [&](auto& r, auto& h, auto done) { r.credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(h, nullptr, providerError, done); },
         false, std::pair<std::string, std::int64_t>{"HZExtensionErrorDomain", 102}},
        {"neither passkey nor error",
         [](auto& r, auto& h, auto done) { r.credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(h, nullptr, std::nullopt, done); },
         false, std::pair<std::string, std::int64_t>{std::string(JWXAuthorizationErrorDomain), 1}},
        {"a password without error",
         [](auto& r, auto& h, auto done) {
             // A password is a proper credential but no answer to a passkey registration, so the
             // agent gets an error although the extension reported none.
             r.credentialAuthenticationViewControllerDidFinishWithCredential(h, std::make_shared<HZPasswordCredential>("a", "b"), std::nullopt, done);
         },
         false, std::pair<std::string, std::int64_t>{std::string(JWXAuthorizationErrorDomain), 1}},
        {"an error instead of a password",
         [&](auto& r, auto& h, auto done) { r.credentialAuthenticationViewControllerDidFinishWithCredential(h, nullptr, providerError, done); },
         false, std::pair<std::string, std::int64_t>{"HZExtensionErrorDomain", 102}},
    };
    for (const auto& c : cases) {
        Answer answer;
        auto host = start(answer);
        ASSERT_TRUE(host) << c.name;
        int completions = 0;
        // The delegate method works synchronously: completion, answer and the release of the host
        // can be checked right after the call.
        c.answer(*requester, *host, [&] { ++completions; });
        EXPECT_EQ(completions, 1) << c.name;
        EXPECT_EQ(answer.calls, 1) << c.name;
        EXPECT_FALSE(requester->credentialProviderViewController()) << c.name;
        // Registration and error exclude each other: the agent gets one of them, never both and
        // never neither.
        EXPECT_EQ(answer.registration != nullptr, c.expectRegistration) << c.name;
        EXPECT_EQ(answer.error.has_value(), !c.expectRegistration) << c.name;
        if (c.expectError && answer.error) {
            EXPECT_TRUE(answer.error->is(c.expectError->first, c.expectError->second)) << c.name;
        }
        if (answer.registration) {
            EXPECT_EQ(answer.registration->relyingPartyIdentifier, "example.com");
            // The choice carries only the hash of the client data, so there is no JSON to pass on
            // to the agent.
            EXPECT_FALSE(answer.registration->rawClientDataJSON);
            EXPECT_EQ(answer.registration->transports, HZPasskeyRegistrationCredential::defaultTransports());
            EXPECT_EQ(answer.registration->attachment, std::string(HZFIDOAuthenticatorAttachmentPlatform));
            EXPECT_TRUE(answer.registration->isExternal);
            EXPECT_FALSE(answer.registration->extensions);
        }
        // A late second answer from the same host changes nothing.
        c.answer(*requester, *host, [&] { ++completions; });
        // The two counters part here. The agent's stays at 1, since its request is closed, while
        // the host's completion runs again and reaches 2, so a late extension is not left waiting.
        EXPECT_EQ(answer.calls, 1) << c.name;
        EXPECT_EQ(completions, 2) << c.name;
    }
}

// The host is let go only after the agent and the host's completion heard the answer; an
// agent that asks again from inside its callback keeps the new request's host.
TEST_F(ConditionalRegistrationTest, TheHostGoesAfterTheAnswerAndItsCompletion) {
    extensions->enabled = {extension("com.example.vault.a", "com.example.vault")};
    // The first round just answers. In the second the agent starts another upgrade from inside its
    // callback, at a moment when the requester is still busy with the old host.
    for (const bool askAgain : {false, true}) {
        hosts.clear();
        Answer again;
        std::vector<std::string> seen;
        std::shared_ptr<Host> host;
        // Records which host the requester holds at a given moment. It captures host by reference,
        // so the assignment further down counts when the callback finally runs.
        auto where = [&](const char* moment) {
            const auto& now = requester->credentialProviderViewController();
            seen.push_back(std::string(moment) + (now == host ? ": host kept" : now ? ": newer host" : ": host gone"));
        };
        // The handler runs only once the passkey is delivered below, by which time host has been
        // set.
        requester->requestAutomaticPasskeyUpgradeWithLoginChoice(choice("com.example.vault"), [&](auto, auto) {
            where("answer");
            if (askAgain) requester->requestAutomaticPasskeyUpgradeWithLoginChoice(choice("com.example.vault"), again.handler());
        });
        ASSERT_EQ(hosts.size(), 1u);
        host = hosts.back();
        requester->credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(*host, goodPasskey(), std::nullopt,
                                                                                                  [&] { where("completion"); });
        where("after");
        if (!askAgain) {
            // The release comes last, so neither the agent's callback nor the completion sees a
            // requester that has already dropped the host.
            EXPECT_EQ(seen, (std::vector<std::string>{"answer: host kept", "completion: host kept", "after: host gone"}));
            continue;
        }
        // The new request replaces the host during the answer, so the completion already sees the
        // newer one. The release that follows must clear only the host that answered; clearing
        // whatever is held would lose the new request, and the last entry would read "host gone".
        EXPECT_EQ(seen, (std::vector<std::string>{"answer: host kept", "completion: newer host", "after: newer host"}));
        ASSERT_EQ(hosts.size(), 2u);
        EXPECT_EQ(requester->credentialProviderViewController(), hosts.back());
        // The second request is still open. Finishing the first one must not have answered it by
        // mistake.
        EXPECT_EQ(again.calls, 0);

        // An error in place of a password lets its host go the same way, after its completion.
        host = hosts.back();
        seen.clear();
        requester->credentialAuthenticationViewControllerDidFinishWithCredential(*host, nullptr, outside::Error("HZExtensionErrorDomain", 102),
                                                                                 [&] { where("completion"); });
        where("after");
        // There is no answer entry this time, because the second request reports to again, which
        // only counts. This also closes the request before again goes out of scope.
        EXPECT_EQ(seen, (std::vector<std::string>{"completion: host kept", "after: host gone"}));
        EXPECT_EQ(again.calls, 1);
    }
}

// The requester holds one request at a time. Starting another answers the first with the plain
// authorization error, code 1, and destroying the requester answers whichever is still open.
TEST_F(ConditionalRegistrationTest, AReplacedOrAbandonedRequestIsStillAnswered) {
    extensions->enabled = {extension("com.example.vault.a", "com.example.vault")};
    Answer first, second;
    auto firstHost = start(first);
    auto secondHost = start(second);
    EXPECT_EQ(first.calls, 1);
    ASSERT_TRUE(first.error);
    EXPECT_TRUE(first.error->is(JWXAuthorizationErrorDomain, 1));
    EXPECT_EQ(second.calls, 0);
    // Must happen while second is still in scope, because its handler is called from here.
    requester.reset();
    EXPECT_EQ(second.calls, 1);
    EXPECT_TRUE(second.error);
}

TEST(ConditionalRegistrationListener, RefusesACallerWithoutTheAgentsEntitlement) {
    // Declared first and so removed last, after the listener whose sockets live in it has been
    // invalidated. The environment variable is set before the listener is made, so the service
    // name is set up inside this directory.
    outside::testing::TemporaryDirectory dir;
    ::setenv("LUMORA_IPC_DIR", (dir / "sockets").c_str(), 1);
    outside::dispatch::TestScheduler scheduler;
    // No extension is ever started here, so the requester gets no host factory.
    auto requester = _HZConditionalRegistrationRequester::make(std::make_shared<Extensions>(), nullptr);
    auto listener = outside::ipc::Listener::makeForService("com.example.requester-test");
    ASSERT_TRUE(listener.ok()) << listener.error().debugDescription();
    auto pair = outside::ipc::Connection::makePair();
    ASSERT_TRUE(pair.ok()) << pair.error().debugDescription();
    // This test program ships no entitlements, so its own connection stands for any other process.
    EXPECT_FALSE(requester->shouldAcceptNewConnection(**listener, pair->first));
    // A missing connection is refused in the same way and does not crash the requester.
    EXPECT_FALSE(requester->shouldAcceptNewConnection(**listener, nullptr));
    // Both ends and the listener are closed explicitly before the environment variable is taken
    // away again.
    pair->first->invalidate();
    pair->second->invalidate();
    (*listener)->invalidate();
    ::unsetenv("LUMORA_IPC_DIR");
}

TEST(ConditionalRegistrationLoginChoice, TravelsAsAnArchive) {
    auto original = choice("com.example.vault");
    auto bytes = outside::KeyedArchiver::archivedData(original);
    ASSERT_TRUE(bytes.ok());
    // The unarchiver is told which class to accept, and the choice's own class name is the only
    // one listed.
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXPlatformPublicKeyCredentialLoginChoice>(
        *bytes, {JWXPlatformPublicKeyCredentialLoginChoice::kClassName});
    ASSERT_TRUE(back.ok()) << back.error().debugDescription();
    EXPECT_EQ((*back)->externalCredentialProviderBundleID(), "com.example.vault");
    EXPECT_TRUE((*back)->isExternal());
    // The provider request is a separate structure within the choice. Checking its list and its
    // hash shows that it travels along with the plain fields.
    EXPECT_EQ((*back)->providerRequest().excludedCredentialIDs, std::vector<Data>{Data{4}});
    EXPECT_EQ((*back)->providerRequest().clientDataHash, Data(32, 0x5A));
}

TEST(ConditionalRegistrationLoginChoice, ArchivesWhetherItIsToBeSavedAndItsGroup) {
    struct Case {
        bool isRegistrationRequest;
        std::optional<std::string> groupName;
    };
    // The two rows differ in both values, so a decoder that always returned a default would fail
    // one of them. A missing group must come back as missing, not as an empty name.
    for (const auto& c : {Case{true, "Family"}, Case{false, std::nullopt}}) {
        JWXPlatformPublicKeyCredentialLoginChoice::Fields fields;
        fields.userVisibleName = "ada";
        fields.isRegistrationRequest = c.isRegistrationRequest;
        fields.groupName = c.groupName;
        // Made from the fields alone, so this also archives a choice that was given no provider
        // request.
        auto bytes = outside::KeyedArchiver::archivedData(JWXPlatformPublicKeyCredentialLoginChoice(fields));
        ASSERT_TRUE(bytes.ok());
        auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXPlatformPublicKeyCredentialLoginChoice>(
            *bytes, {JWXPlatformPublicKeyCredentialLoginChoice::kClassName});
        ASSERT_TRUE(back.ok()) << back.error().debugDescription();
        EXPECT_EQ((*back)->isRegistrationRequest(), c.isRegistrationRequest);
        EXPECT_EQ((*back)->groupName(), c.groupName);
    }
}

TEST(AccountUpgradeInformation, EqualityAndTheProviderWithoutExtensions) {
    auto ext = extension("com.example.mod", "com.example");
    // A copy with the same contents at another address. It separates equality of the object from
    // equality of its data: the information compares the extension by identity, so the copy counts
    // as different.
    auto same = std::make_shared<Extension>(*ext);
    const HZAccountUpgradeInformation a(ext, true, false);
    EXPECT_EQ(a, HZAccountUpgradeInformation(ext, true, false));
    // Equal values must have equal hashes, or lookups in hashed containers would miss them.
    EXPECT_EQ(a.hash(), HZAccountUpgradeInformation(ext, true, false).hash());
    EXPECT_FALSE(a == HZAccountUpgradeInformation(same, true, false));  // another object
    EXPECT_FALSE(a == HZAccountUpgradeInformation(ext, true, true));

    int calls = 0;
    // With no extensions to ask, the provider calls back with no information. The count is read
    // right after the call, so the callback has to run before it returns, and only once.
    HZAccountUpgradeInformationProviderImplementation().accountModificationState("example.com", "com.example", [&](auto information) {
        ++calls;
        EXPECT_FALSE(information);
    });
    EXPECT_EQ(calls, 1);
}
