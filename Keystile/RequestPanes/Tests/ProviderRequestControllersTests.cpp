// The three controllers that do the work with a provider extension: which request each sends
// and how, what reaches their delegates, the identity store check, and the removal of a
// provider's identity store when the extension knows no credential for an identity.
#include <gtest/gtest.h>

#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZOneTimeCodeCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"
#include "Keystile/RequestPanes/Tests/FakeExtensionPlatform.h"
#include "Keystile/RequestPanes/HZCredentialAuthenticationViewController.h"
#include "Keystile/RequestPanes/HZCredentialListViewController.h"
#include "Keystile/RequestPanes/HZCredentialProviderExtensionConfigurationViewController.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"

namespace {

using namespace std::chrono_literals;
using namespace keystile_testing;
using Auth = _HZCredentialAuthenticationViewController;

// One call to the delegate, reduced to what the tests compare. The error stays optional, so
// comparing it with a plain error also fails when no error came at all.
struct Finished {
    std::string kind;
    bool hadCredential = false;
    std::optional<outside::Error> error;
};

// Records what a controller delivers and decides when the extension's completion runs. By default
// it runs inside the delegate call; a test that sets holdCompletions gets it in held and must run
// it itself, which shows whether the controller waits for its delegate.
struct AuthDelegate : _HZCredentialAuthenticationViewControllerDelegate {
    std::vector<Finished> finished;
    int presentations = 0;
    std::vector<Completion> held;
    bool holdCompletions = false;
    // The four finish operations below end up here, so the order of finished is the order of
    // delivery across the credential kinds.
    void note(std::string kind, bool credential, std::optional<outside::Error> error, Completion completion) {
        finished.push_back({std::move(kind), credential, std::move(error)});
        if (holdCompletions) {
            // Moved into the list, so nothing answers the extension until the test calls the
            // entry.
            held.push_back(std::move(completion));
        } else {
            completion();
        }
    }
    // Counted apart from finished: being asked to show an interface is not a result, and a test
    // can require one without the other.
    void presentUIForPasswordCredentialAuthenticationViewController(Auth&) override { ++presentations; }
    void credentialAuthenticationViewControllerDidFinishWithCredential(Auth&, std::shared_ptr<const HZPasswordCredential> c,
                                                                      std::optional<outside::Error> e, Completion done) override {
        // Keeps only whether a credential came. A null one is still recorded under its kind, so
        // kind tells which operation was called and hadCredential tells what it carried.
        note("password", c != nullptr, std::move(e), std::move(done));
    }
    void credentialAuthenticationViewControllerDidFinishWithPasskeyAssertionCredential(Auth&, std::shared_ptr<const HZPasskeyAssertionCredential> c,
                                                                                      std::optional<outside::Error> e, Completion done) override {
        note("assertion", c != nullptr, std::move(e), std::move(done));
    }
    void credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(
        Auth&, std::shared_ptr<const HZPasskeyRegistrationCredential> c, std::optional<outside::Error> e, Completion done) override {
        note("registration", c != nullptr, std::move(e), std::move(done));
    }
    void credentialAuthenticationViewControllerDidFinishWithOneTimeCodeCredential(Auth&, std::shared_ptr<const HZOneTimeCodeCredential> c,
                                                                                 std::optional<outside::Error> e, Completion done) override {
        note("oneTimeCode", c != nullptr, std::move(e), std::move(done));
    }
};

// Passing nullopt leaves the identity without a store, which the refusal cases need; the service,
// user and record values are the same for every caller.
std::shared_ptr<HZPasswordCredentialIdentity> passwordIdentity(std::optional<std::string> store) {
    auto identity = std::make_shared<HZPasswordCredentialIdentity>(
        std::make_shared<HZCredentialServiceIdentifier>("example.com", HZCredentialServiceIdentifierType::domain), "ann", "r1");
    identity->setCredentialIdentityStoreIdentifier(std::move(store));
    return identity;
}

// The type is the only thing that varies, so any difference between an assertion and a
// registration in these tests comes from the type or from the initialiser used.
std::shared_ptr<HZPasskeyCredentialRequest> passkeyRequest(HZCredentialRequestType type) {
    return std::make_shared<HZPasskeyCredentialRequest>(nullptr, outside::Data{1, 2}, "preferred", std::vector<std::int64_t>{-7}, type,
                                                        std::nullopt, nullptr, nullptr);
}

// Holds one fake platform, one extension and one recording delegate, and turns the platform's work
// by hand through the scheduler. A test makes a controller, sets its delegate, calls connect, then
// plays the extension's part through the context stored under the request's id.
class ProviderRequestControllersTest : public ::testing::Test {
protected:
    ProviderRequestControllersTest() {
        // The sink is process-wide and captures this fixture, so it must not outlive it; the
        // destructor takes it out again.
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { logged_.push_back(r.message); });
    }
    // Runs before the members are destroyed, so a message logged during their destruction does not
    // reach logged_ after it is gone.
    ~ProviderRequestControllersTest() override { outside::log::setSinkForTesting(nullptr); }

    // The default store equals the one the tests give their password identities, so a request
    // passes the store check unless a test asks for another value. The result refers to this
    // fixture and must not be used after it.
    Auth::Options options(std::optional<std::string> extensionStore = "com.example.Vault (T1)") {
        Auth::Options o;
        o.machinery = platform_.machinery();
        // Captures the store by value because the parameter is gone by the time a controller asks.
        // The answer is the same for whatever extension is passed.
        o.extensionStoreIdentifier = [extensionStore](const ExtensionPtr&, const std::string&) { return extensionStore; };
        o.removeIdentityStore = [this](std::string app, std::function<void(bool, std::optional<outside::Error>)> completion) {
            // Only recorded, never answered here: holding the completion lets a test look at what
            // the controller has done while the removal is still open. Entries in removals_ and
            // removalCompletions_ share an index.
            removals_.push_back(app);
            removalCompletions_.push_back(std::move(completion));
        };
        return o;
    }
    // Connects the latest request and runs the main queue.
    void connect(const std::string& id = "R1") {
        // The newest request is the last one, so after a re-run this picks the second request and
        // not the first. A request must already be pending: with an empty list the unsigned size
        // minus one would wrap to a huge index.
        platform_.connect(platform_.pending.size() - 1, id);
        scheduler_.runUntilIdle();
    }
    // Compares whole messages, so a changed word or bracket counts as not logged. Where only the
    // start is fixed, a test searches logged_ itself.
    bool logged(const std::string& message) const {
        return std::find(logged_.begin(), logged_.end(), message) != logged_.end();
    }

    // Declared first, so it is built before the platform and the extension and destroyed after
    // them.
    outside::dispatch::TestScheduler scheduler_;
    FakePlatform platform_;
    // The lambda is called on the spot to fill the record of the containing app. The removal test
    // expects this bundle identifier as it stands, without the " (T1)" that the store identifiers
    // carry.
    ExtensionPtr extension_ = makeExtension({}, {}, [] {
        outside::desktop::BundleRecord app;
        app.bundleIdentifier = "com.example.Vault";
        app.bundleURL = "/apps/vault.json";
        return app;
    }());
    std::shared_ptr<AuthDelegate> delegate_ = std::make_shared<AuthDelegate>();
    std::vector<std::string> logged_;
    std::vector<std::string> removals_;
    std::vector<std::function<void(bool, std::optional<outside::Error>)>> removalCompletions_;
};

// A password identity is sent only to the extension of the store it came from; any other
// (another store, no store on either side) is refused and the extension's process ended.
TEST_F(ProviderRequestControllersTest, APasswordIdentityReachesOnlyTheExtensionOfItsOwnStore) {
    // The two missing-store cases show that an absent store never counts as a match, whichever
    // side lacks it.
    struct Case {
        const char* name;
        std::optional<std::string> identityStore, extensionStore;
        bool sent;
    } cases[] = {
        {"same", "com.example.Vault (T1)", "com.example.Vault (T1)", true},
        {"other", "com.other.App (T2)", "com.example.Vault (T1)", false},
        {"identityWithoutStore", std::nullopt, "com.example.Vault (T1)", false},
        {"extensionWithoutStore", "com.example.Vault (T1)", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from zero, so sent and ended count this case alone. It has to come
        // before options(), which takes its machinery from the platform.
        platform_ = FakePlatform{};
        logged_.clear();
        auto controller = Auth::initWithExtensionCredentialIdentity(extension_, passwordIdentity(c.identityStore), options(c.extensionStore));
        controller->setDelegate(delegate_);
        connect();
        // A refused identity still starts a request that connects; the refusal shows afterwards.
        // For "other" that means nothing sent and one process ended, for "same" one request sent
        // and none ended.
        EXPECT_EQ(platform_.remote->sent.size(), c.sent ? 1u : 0u);
        EXPECT_EQ(platform_.ended.size(), c.sent ? 0u : 1u);
        // A missing store is written as (null): "identityWithoutStore" expects [(null)] for the
        // identity and [com.example.Vault (T1)] for the extension.
        if (!c.sent) {
            EXPECT_TRUE(logged("Refusing to send credential identity with store identifier [" + c.identityStore.value_or("(null)") +
                               "] to to extension with store identifier [" + c.extensionStore.value_or("(null)") + "]"));
        }
    }
}

// Which request each initialiser sends, and whether it runs without interface (watchdog armed).
TEST_F(ProviderRequestControllersTest, EachInitialiserSendsItsRequestInItsOwnWay) {
    using Make = std::function<std::shared_ptr<Auth>(Auth::Options)>;
    // The controller is made through a function and not stored ready-made, because it has to be
    // built in the loop, after the platform has been replaced.
    struct Case {
        const char* sent;
        bool nonUI;
        Make make;
    } cases[] = {
        {"provideCredentialWithoutUserInteractionForRequest:", true,
         [&](auto o) { return Auth::initWithExtensionPasskeyAssertionRequest(extension_, *passkeyRequest(HZCredentialRequestType::passkeyAssertion), o); }},
        {"provideCredentialWithoutUserInteractionForRequest:", true,
         [&](auto o) {
             // Goes out under the same request name as the passkey assertion above, so the name
             // alone does not tell the extension which kind is wanted.
             return Auth::initWithExtensionOneTimeCodeCredentialRequest(extension_, std::make_shared<HZOneTimeCodeCredentialRequest>(nullptr), o);
         }},
        {"performPasskeyRegistrationWithoutUserInteractionIfPossible:", true,
         [&](auto o) {
             // The flag before the options decides the form: true sends the variant without
             // interface, while false in the next row sends the one that prepares an interface and
             // has no watchdog.
             return Auth::initWithExtensionPasskeyRegistrationRequest(extension_, *passkeyRequest(HZCredentialRequestType::passkeyRegistration), true, o);
         }},
        {"prepareInterfaceForPasskeyRegistration:completionHandler:", false,
         [&](auto o) {
             return Auth::initWithExtensionPasskeyRegistrationRequest(extension_, *passkeyRequest(HZCredentialRequestType::passkeyRegistration), false, o);
         }},
        {"reportPublicKeyCredentialUpdateForRelyingParty:userHandle:newName:", true,
         [&](auto o) { return Auth::initWithExtensionUpdatePasskeyRequest(extension_, "example.com", {1}, "Work", o); }},
        {"reportUnknownPublicKeyCredentialForRelyingParty:credentialID:", true,
         [&](auto o) { return Auth::initWithExtensionUnknownPasskeyRequest(extension_, "example.com", {2}, o); }},
        {"reportAllAcceptedPublicKeyCredentialsForRelyingParty:userHandle:acceptedCredentialIDs:", true,
         [&](auto o) { return Auth::initWithExtensionAcceptedPasskeysRequest(extension_, "example.com", {1}, {{2}, {3}}, o); }},
        {"reportUnusedPasswordCredentialForDomain:username:", true,
         [&](auto o) { return Auth::initWithExtensionUnusedPasswordRequest(extension_, "example.com", "ann", o); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        platform_ = FakePlatform{};
        // A new delegate per case keeps the presentation count from adding up over the table.
        delegate_ = std::make_shared<AuthDelegate>();
        auto controller = c.make(options());
        controller->setDelegate(delegate_);
        // Read before the request connects, so the watchdog must already be armed while the
        // extension is still starting.
        EXPECT_EQ(controller->hasNonUIRequestTimer(), c.nonUI);
        connect();
        // Comparing the whole list also rules out a second request. It is an assertion because the
        // steps after it make sense only once the right request has gone out.
        ASSERT_EQ(platform_.remote->sent, std::vector<std::string>{c.sent});
        // The extension's view is ready: the delegate is asked to show it.
        for (auto& completion : platform_.remote->completions) completion();
        // Lets any presentation that was queued arrive before the count is read; without it an
        // expected zero could pass too early. Of the eight rows only the registration with
        // interface expects one.
        scheduler_.runUntilIdle();
        EXPECT_EQ(delegate_->presentations, c.nonUI ? 0 : 1);
    }
}

// A passkey assertion that needs the user runs again with interface; a conditional
// registration may not, and fails with that error through the password operation.
TEST_F(ProviderRequestControllersTest, UserInteractionRequiredReRunsAnAssertionButFailsAConditionalRegistration) {
    const outside::Error needsUser(std::string(HZExtensionErrorDomain), HZExtensionErrorCodeUserInteractionRequired);
    // This controller stays alive next to the conditional one made later, on the same platform and
    // with the same delegate, which is why the ids run on from R1 to R3.
    auto assertion = Auth::initWithExtensionPasskeyAssertionRequest(extension_, *passkeyRequest(HZCredentialRequestType::passkeyAssertion), options());
    assertion->setDelegate(delegate_);
    connect("R1");
    // This error makes the controller start a second request by itself. The test only connects it,
    // as R2.
    platform_.contexts["R1"]->prepareToCancelRequestWithError(needsUser, [] {});
    scheduler_.runUntilIdle();
    connect("R2");
    ASSERT_EQ(platform_.remote->sent.back(), "prepareInterfaceToProvideCredentialForRequest:completionHandler:");
    // The second run carries the very request the controller was made with, so the user is asked
    // about the same thing.
    EXPECT_EQ(platform_.remote->request, assertion->credentialRequest());
    // The watchdog belongs to runs without interface. Left armed here, it would limit the time the
    // user has to answer.
    EXPECT_FALSE(assertion->hasNonUIRequestTimer());
    // Plays the extension saying that its interface is ready; only then is the delegate asked to
    // show it.
    platform_.remote->completions.back()();
    scheduler_.runUntilIdle();
    EXPECT_EQ(delegate_->presentations, 1);
    EXPECT_TRUE(assertion->remoteViewController());
    // The first run's error is used up by the re-run and must not reach the delegate as a failure.
    EXPECT_TRUE(delegate_->finished.empty());

    auto conditional = Auth::initWithExtensionPasskeyRegistrationRequest(extension_, *passkeyRequest(HZCredentialRequestType::passkeyRegistration),
                                                                         true, options());
    conditional->setDelegate(delegate_);
    connect("R3");
    platform_.contexts["R3"]->prepareToCancelRequestWithError(needsUser, [] {});
    scheduler_.runUntilIdle();
    // The assertion left this list empty, so the single entry can only come from the conditional
    // registration.
    ASSERT_EQ(delegate_->finished.size(), 1u);
    EXPECT_EQ(delegate_->finished[0].kind, "password");
    EXPECT_EQ(delegate_->finished[0].error, needsUser);
}

// Code 101: the whole identity store of the extension's containing app is removed, and the
// failure is reported without waiting for the removal; a failed removal is logged.
TEST_F(ProviderRequestControllersTest, NoCredentialForTheIdentityRemovesTheProvidersIdentityStore) {
    const outside::Error unknown(std::string(HZExtensionErrorDomain), HZExtensionErrorCodeCredentialIdentityNotFound);
    auto controller = Auth::initWithExtensionCredentialIdentity(extension_, passwordIdentity("com.example.Vault (T1)"), options());
    controller->setDelegate(delegate_);
    connect();
    int extensionAnswered = 0;
    // The delegate runs completions at once in this test, so the counter shows that the extension
    // is released exactly once although the removal is still open.
    platform_.contexts["R1"]->prepareToCancelRequestWithError(unknown, [&] { ++extensionAnswered; });
    scheduler_.runUntilIdle();
    EXPECT_EQ(removals_, std::vector<std::string>{"com.example.Vault"});
    ASSERT_EQ(delegate_->finished.size(), 1u);  // before the removal has answered
    EXPECT_EQ(delegate_->finished[0].error, unknown);
    EXPECT_FALSE(delegate_->finished[0].hadCredential);
    EXPECT_EQ(extensionAnswered, 1);
    EXPECT_TRUE(logged("Extension did not find a credential corresponding the identity. Invalidating the identity store."));
    // Failure is given by the flag alone, with no error attached, and must still be logged. The
    // text after the prefix is left open, so the check below looks only at the start.
    removalCompletions_[0](false, std::nullopt);
    EXPECT_TRUE(std::any_of(logged_.begin(), logged_.end(),
                            [](const std::string& m) { return m.starts_with("Failed to remove credential identity store with error: "); }));
    // Any other error removes nothing.
    auto other = Auth::initWithExtensionCredentialIdentity(extension_, passwordIdentity("com.example.Vault (T1)"), options());
    other->setDelegate(delegate_);
    connect("R2");
    // Same domain, different code: the removal depends on the code and not on the domain alone.
    // The count of one checked below is the removal from the first half.
    platform_.contexts["R2"]->prepareToCancelRequestWithError(outside::Error(std::string(HZExtensionErrorDomain), 1), [] {});
    scheduler_.runUntilIdle();
    EXPECT_EQ(removals_.size(), 1u);
}

// Each credential kind reaches its own delegate operation on the main queue, holding the
// extension's completion; failures of every kind (an interruption here) use the password one.
TEST_F(ProviderRequestControllersTest, CredentialsReachTheirOwnOperationAndFailuresThePasswordOne) {
    // Without this the delegate would answer inside its call, and the test could not tell a
    // controller that waits from one that answers the extension itself.
    delegate_->holdCompletions = true;
    auto controller = Auth::initWithExtensionPasskeyAssertionRequest(extension_, *passkeyRequest(HZCredentialRequestType::passkeyAssertion), options());
    controller->setDelegate(delegate_);
    connect();
    // Used until the end of the test, also after the interruption, so the platform must keep R1's
    // context that long.
    auto& context = *platform_.contexts["R1"];
    int answered = 0;
    auto count = [&] { ++answered; };
    // The controller was made for a passkey assertion, yet a password credential is delivered as
    // one: the context's method picks the delegate operation, not the type of the request.
    context.prepareToCompleteRequestWithSelectedCredential(std::make_shared<HZPasswordCredential>("ann", "pw"), count);
    // A null credential still reaches the one-time code operation and is not turned into a
    // failure.
    context.prepareToCompleteOneTimeCodeRequestWithSelectedCredential(nullptr, count);
    EXPECT_TRUE(delegate_->finished.empty());  // not before the main queue runs
    scheduler_.runUntilIdle();
    ASSERT_EQ(delegate_->finished.size(), 2u);
    EXPECT_EQ(delegate_->finished[0].kind, "password");
    EXPECT_TRUE(delegate_->finished[0].hadCredential);
    EXPECT_EQ(delegate_->finished[1].kind, "oneTimeCode");
    // Both credentials have been delivered but the extension is still waiting; running the two
    // held completions takes the counter from 0 to 2.
    EXPECT_EQ(answered, 0);
    for (auto& completion : delegate_->held) completion();
    EXPECT_EQ(answered, 2);

    // The interruption is reported on the extension by request id, not through the context, and
    // still ends at the same delegate.
    extension_->requestInterrupted("R1");
    scheduler_.runUntilIdle();
    ASSERT_EQ(delegate_->finished.size(), 3u);
    EXPECT_EQ(delegate_->finished[2].kind, "password");
    EXPECT_EQ(delegate_->finished[2].error->code, 4097);

    // Without a delegate the extension goes on at once.
    controller->setDelegate({});
    // With nobody to hold the completion the controller must run it itself, otherwise the
    // extension would wait for ever. The counter goes from 2 to 3.
    context.prepareToCompleteRequestWithSelectedCredential(nullptr, count);
    scheduler_.runUntilIdle();
    EXPECT_EQ(answered, 3);
}

TEST_F(ProviderRequestControllersTest, AReportControllerNobodyKeepsDeliversItsReportAndGoes) {
    // The returned pointer is dropped at the end of this statement, so the test owns nothing. The
    // controller must keep itself alive until its report is out.
    std::weak_ptr<Auth> weak = Auth::initWithExtensionUnusedPasswordRequest(extension_, "example.com", "ann", options());
    connect();
    EXPECT_EQ(platform_.remote->sent, std::vector<std::string>{"reportUnusedPasswordCredentialForDomain:username:"});
    EXPECT_FALSE(weak.expired());
    // Moves the fake clock, so no real time passes. Afterwards the process has been ended once and
    // nothing holds the controller any more, so the self-ownership does not leak.
    scheduler_.advance(3s);
    scheduler_.runUntilIdle();
    EXPECT_EQ(platform_.ended.size(), 1u);
    EXPECT_TRUE(weak.expired());
}

// Writes the calls as words into one list, so a single comparison checks both which operations
// were called and their order. Completions run at once.
struct ListDelegate : _HZCredentialListViewControllerDelegate {
    std::vector<std::string> calls;
    void credentialListViewControllerDidFinishWithCredential(_HZCredentialListViewController&, std::shared_ptr<const HZPasswordCredential> c,
                                                             Completion done) override {
        calls.push_back(c ? "credential" : "noCredential");
        done();
    }
    void credentialListViewControllerDidPrepareInterface(_HZCredentialListViewController&) override { calls.push_back("prepared"); }
    void credentialListViewControllerDidFinishWithPasskeyAssertionCredential(_HZCredentialListViewController&,
                                                                             std::shared_ptr<const HZPasskeyAssertionCredential>,
                                                                             Completion done) override {
        calls.push_back("passkey");
        done();
    }
};

TEST_F(ProviderRequestControllersTest, TheCredentialListAsksInTheFormItsParametersCallFor) {
    // The lambdas in the table capture this list by reference, so it has to live as long as the
    // table does.
    HZCredentialServiceIdentifierList services = {
        std::make_shared<HZCredentialServiceIdentifier>("example.com", HZCredentialServiceIdentifierType::domain)};
    struct Case {
        const char* sent;
        std::function<std::shared_ptr<_HZCredentialListViewController>(_HZExtensionViewController::Machinery)> make;
    } cases[] = {
        {"prepareCredentialListForServiceIdentifiers:requestParameters:completionHandler:",
         [&](auto m) {
             // Passing request parameters selects the longer request name; the next row passes
             // null for them and gets the form without that part.
             return _HZCredentialListViewController::initWithExtension(
                 extension_, services, std::make_shared<HZPasskeyCredentialRequestParameters>("example.com", outside::Data{1}, "preferred", std::vector<outside::Data>{}, nullptr), m);
         }},
        {"prepareCredentialListForServiceIdentifiers:completionHandler:",
         [&](auto m) { return _HZCredentialListViewController::initWithExtension(extension_, services, nullptr, m); }},
        {"prepareOneTimeCodeCredentialListForServiceIdentifiers:completionHandler:",
         [&](auto m) { return _HZCredentialListViewController::initOneTimeCodeCredentialListWithExtension(extension_, services, m); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        platform_ = FakePlatform{};
        auto delegate = std::make_shared<ListDelegate>();
        auto list = c.make(platform_.machinery());
        list->setDelegate(delegate);
        // The list is always shown to the user, so none of its three forms may be cut short by the
        // watchdog.
        EXPECT_FALSE(list->hasNonUIRequestTimer());
        ASSERT_TRUE(list->callObserver());
        connect();
        ASSERT_EQ(platform_.remote->sent, std::vector<std::string>{c.sent});
        // Only this completion produces "prepared", which therefore comes first in the expected
        // calls.
        platform_.remote->completions.at(0)();
        scheduler_.runUntilIdle();
        // The credential is null, but the entry is "passkey" because the operation called sets the
        // word.
        platform_.contexts["R1"]->prepareToCompleteAssertionRequestWithSelectedPasskeyCredential(nullptr, [] {});
        // A failure is a pick without a credential.
        extension_->requestInterrupted("R1");
        scheduler_.runUntilIdle();
        EXPECT_EQ(delegate->calls, (std::vector<std::string>{"prepared", "passkey", "noCredential"}));
    }
}

// The delegate's operation has no place for an error, so a finished configuration and an
// interrupted one look the same to it.
TEST_F(ProviderRequestControllersTest, TheConfigurationScreenReportsDoneAndFailureAlike) {
    struct Delegate : _HZCredentialProviderExtensionConfigurationViewControllerDelegate {
        int finished = 0;
        void credentialProviderExtensionConfigurationViewControllerDidFinish(_HZCredentialProviderExtensionConfigurationViewController&,
                                                                             Completion done) override {
            ++finished;
            done();
        }
    };
    auto delegate = std::make_shared<Delegate>();
    auto configuration = _HZCredentialProviderExtensionConfigurationViewController::initWithExtension(extension_, platform_.machinery());
    configuration->setDelegate(delegate);
    EXPECT_TRUE(platform_.pending.empty());  // nothing starts before it is asked to
    // The other controllers in these tests have a request pending without being told to start;
    // this one needs the explicit call, and connect would find nothing to connect before it.
    configuration->beginConfiguringExtension();
    connect();
    EXPECT_EQ(platform_.remote->sent, std::vector<std::string>{"prepareInterfaceForExtensionConfiguration"});
    int answered = 0;
    // The counter is raised by the delegate calling done, so a value of one shows that the
    // completion was passed through and run once.
    platform_.contexts["R1"]->prepareToCompleteExtensionConfigurationRequestWithCompletion([&] { ++answered; });
    scheduler_.runUntilIdle();
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_EQ(answered, 1);
    // A failure after a regular finish is reported again: the delegate is called a second time and
    // must be able to cope with that.
    extension_->requestInterrupted("R1");
    scheduler_.runUntilIdle();
    EXPECT_EQ(delegate->finished, 2);
}

}  // namespace
