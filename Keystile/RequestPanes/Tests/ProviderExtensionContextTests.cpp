// Both ends of a provider extension request over a real connection pair: the host's requests
// reaching the extension's view controller, and the extension finishing its request through
// its context.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"
#include "Keystile/RequestPanes/HZCredentialProviderExtensionContext.h"
#include "Keystile/RequestPanes/HZCredentialProviderExtensionHostContext.h"
#include "Keystile/RequestPanes/HZCredentialProviderInterfaces.h"
#include "Keystile/RequestPanes/HZExtensionRemoteViewController.h"
#include "Keystile/RequestPanes/HZExtensionRequestExtras.h"
#include "Keystile/RequestPanes/HZExtensionServiceViewController.h"
#include "Outside/Desktop/ExtensionContextVendor.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/IPC/Connection.h"
#include "Outside/Log/Log.h"
#include "Outside/UI/Transaction.h"

namespace {

using namespace std::chrono_literals;

// Makes a new object on each call, with the same values each time. The user "ann" is the part
// TestProvider records, so a request built from it is heard as "request ann" or "identity ann".
std::shared_ptr<const HZPasswordCredentialIdentity> identity() {
    return std::make_shared<HZPasswordCredentialIdentity>(
        std::make_shared<HZCredentialServiceIdentifier>("example.com", HZCredentialServiceIdentifierType::domain), "ann", "r1");
}

// Overrides the forms it is told to and records what reached it.
struct TestProvider : HZCredentialProviderViewController {
    using HZCredentialProviderViewController::prepareCredentialListForServiceIdentifiers;
    // With both flags left false, either credential form goes to the base class's own
    // implementation, which is the behaviour the form tests are after. A test sets them before it
    // sends anything.
    bool requestForm = false, identityForm = false;
    std::vector<std::string> heard;
    // Records only when the test says this form is implemented. Otherwise the base class decides,
    // and it may come back through the identity form below: with only identityForm set, a request
    // for "ann" ends up as "identity ann".
    void provideCredentialWithoutUserInteractionForRequest(const std::shared_ptr<const HZCredentialRequest>& r) override {
        if (!requestForm) return HZCredentialProviderViewController::provideCredentialWithoutUserInteractionForRequest(r);
        // A null request, or one without an identity, is recorded as "?", so an argument lost on
        // the way shows up as a failed comparison and not as a crash.
        heard.push_back("request " + (r && r->credentialIdentity() ? r->credentialIdentity()->user() : std::string("?")));
    }
    void provideCredentialWithoutUserInteractionForIdentity(const std::shared_ptr<const HZPasswordCredentialIdentity>& i) override {
        if (!identityForm) return HZCredentialProviderViewController::provideCredentialWithoutUserInteractionForIdentity(i);
        heard.push_back("identity " + (i ? i->user() : std::string("?")));
    }
    // Keeps just the number of services: a list holding the one example.com identifier is heard as
    // "list 1".
    void prepareCredentialListForServiceIdentifiers(const HZCredentialServiceIdentifierList& services) override {
        heard.push_back("list " + std::to_string(services.size()));
    }
    void reportUnusedPasswordCredentialForDomain(const std::string& domain, const std::string& userName) override {
        heard.push_back("unused " + domain + " " + userName);
    }
};

// Derives straight from the principal object base, so it can be handed to open() without being a
// provider view controller. Its class name is the text that later turns up in the logged error.
struct NotAProvider : HZExtensionPrincipalObject {
    std::string className() const override { return "SomethingElse"; }
};

// The host's end of the conversation. The finishing overloads add to finishes, the password one
// also keeps its credential, and a cancellation touches neither, which lets a test tell a failed
// request from one finished with nothing. Each method runs its completion at once, so the request
// is never held up here.
struct HostDelegate : _HZCredentialProviderExtensionHostContextDelegate {
    using _HZCredentialProviderExtensionHostContextDelegate::prepareToCompleteRequestWithHostContext;
    std::shared_ptr<const HZPasswordCredential> credential;
    std::optional<outside::Error> cancelled;
    std::atomic<int> finishes = 0;  // of any kind, with or without a credential
    void prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&, std::shared_ptr<const HZPasswordCredential> c,
                                                 Completion completion) override {
        ++finishes;
        // Stored before the completion runs: the request ends only after the host's answer, so a
        // test that has waited for the end can read the credential.
        credential = std::move(c);
        completion();
    }
    void prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&, std::shared_ptr<const HZPasskeyAssertionCredential>,
                                                 Completion completion) override {
        ++finishes;
        completion();
    }
    void prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&, std::shared_ptr<const HZPasskeyRegistrationCredential>,
                                                 Completion completion) override {
        ++finishes;
        completion();
    }
    void prepareToCompleteOneTimeCodeRequestWithHostContext(_HZCredentialProviderExtensionHostContext&, std::shared_ptr<const HZOneTimeCodeCredential>,
                                                            Completion completion) override {
        ++finishes;
        completion();
    }
    // Leaves finishes alone on purpose of the decoding test, which expects an error here and a
    // count of 0.
    void prepareToCancelRequestWithHostContext(_HZCredentialProviderExtensionHostContext&, outside::Error error, Completion completion) override {
        cancelled = std::move(error);
        completion();
    }
};

class ProviderExtensionContextTest : public ::testing::Test {
protected:
    // Builds both ends in one process: the host's context and proxy on the first connection, the
    // extension's context around the principal object on the second. It may be called again within
    // a test, which replaces the connection and contexts, while ends_ keeps what it had. The
    // assertion on the pair returns from this helper only, not from the calling test.
    void open(std::shared_ptr<HZExtensionPrincipalObject> principal) {
        auto pair = outside::ipc::Connection::makePair();
        ASSERT_TRUE(pair.ok());
        hostConnection_ = pair->first;
        // Turns the end of the request into text, such as "cancelled 100" for an error with code
        // 100, or "completed" when there is no error. It takes the lock because ends() may be
        // reading on a different thread.
        hostContext_ = _hz_serveHostSideOfRequest(hostConnection_, [this](std::optional<outside::Error> cancelledWith) {
            std::lock_guard lock(mutex_);
            ends_.push_back(cancelledWith ? "cancelled " + std::to_string(cancelledWith->code) : "completed");
        });
        // The delegate is in place before the extension's context exists, so no finish or
        // cancellation from that context can arrive ahead of it.
        hostContext_->setDelegate(delegate_);
        extension_ = _hz_extensionProxyOnConnection(hostConnection_);
        context_ = HZCredentialProviderExtensionContext::make(pair->second, std::move(principal));
    }
    // Waits on real time, with 20 seconds as the limit and not a fixed delay. Callers assert the
    // result, so a message that never arrives fails the test at the wait itself.
    bool waitFor(const std::function<bool()>& done) { return scheduler_.runUntilRealtime(done, 20s); }
    // Returns a copy made under the lock, so callers can compare it without holding mutex_.
    std::vector<std::string> ends() {
        std::lock_guard lock(mutex_);
        return ends_;
    }

    // Declared first, so it is built before the connection and contexts and destroyed after the
    // fixture has let go of them.
    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<HostDelegate> delegate_ = std::make_shared<HostDelegate>();
    std::shared_ptr<outside::ipc::Connection> hostConnection_;
    std::shared_ptr<_HZCredentialProviderExtensionHostContext> hostContext_;
    std::shared_ptr<_HZCredentialProviderExtensionContextProtocol> extension_;
    std::shared_ptr<HZCredentialProviderExtensionContext> context_;
    std::mutex mutex_;
    std::vector<std::string> ends_;
};

// The extension hands its credential to the host, which answers; only then does the request
// end, and the extension's handler hears it has not expired.
TEST(ProviderExtensionContexts, BothReportTheHostAndTheVendorInterfaceOfARequest) {
    using Host = _HZCredentialProviderExtensionHostContext;
    using Extension = HZCredentialProviderExtensionContext;
    // The names pin down which interface is which; the equalities that follow would also hold if
    // the two were swapped everywhere.
    EXPECT_EQ(Host::auxiliaryHostInterface()->name(), "_HZCredentialProviderExtensionHostContextProtocol");
    EXPECT_EQ(Host::auxiliaryVendorInterface()->name(), "_HZCredentialProviderExtensionContextProtocol");
    // One shared object each, whichever side asks.
    EXPECT_EQ(Host::auxiliaryHostInterface(), Extension::auxiliaryHostInterface());
    EXPECT_EQ(Host::auxiliaryVendorInterface(), Extension::auxiliaryVendorInterface());
    // The free functions must give the same objects too, since a connection can be set up by hand
    // with them, as the decoding test does.
    EXPECT_EQ(Host::auxiliaryHostInterface(), _hz_credentialProviderHostInterface());
    EXPECT_EQ(Host::auxiliaryVendorInterface(), _hz_credentialProviderExtensionInterface());
}

// Runs a request the whole way round: the host's call goes out through extension_, and the finish
// comes back through context_ to the delegate.
TEST_F(ProviderExtensionContextTest, ACredentialTravelsToTheHostAndTheRequestEndsOnceTheHostAnswered) {
    auto provider = std::make_shared<TestProvider>();
    provider->requestForm = true;
    open(provider);
    // Making the context is enough to link it to the principal object; the test never sets it
    // itself.
    EXPECT_EQ(provider->extensionContext(), context_);
    extension_->provideCredentialWithoutUserInteractionForRequest(std::make_shared<HZPasswordCredentialRequest>(identity()));
    ASSERT_TRUE(waitFor([&] { return !provider->heard.empty(); }));
    EXPECT_EQ(provider->heard, std::vector<std::string>{"request ann"});
    // Empty means the handler has not run, which a plain bool could not tell apart from an answer
    // of false.
    std::optional<bool> expired;
    context_->completeRequestWithSelectedCredential(std::make_shared<HZPasswordCredential>("ann", "s3cret"), [&](bool e) { expired = e; });
    // The handler's answer and the end of the request are seen on opposite sides of the
    // connection. Waiting for both avoids assuming which comes first.
    ASSERT_TRUE(waitFor([&] { return expired.has_value() && !ends().empty(); }));
    EXPECT_FALSE(*expired);
    ASSERT_TRUE(delegate_->credential);
    EXPECT_EQ(delegate_->credential->password(), "s3cret");
    EXPECT_EQ(ends(), std::vector<std::string>{"completed"});
}

TEST_F(ProviderExtensionContextTest, ACancellationReachesTheHostWithItsError) {
    open(std::make_shared<TestProvider>());
    // The code is looked for in two places: in the error given to the delegate, and in the one
    // passed to the end callback, which open() records as "cancelled 100".
    context_->cancelRequestWithError(outside::Error(std::string(HZExtensionErrorDomain), 100));
    ASSERT_TRUE(waitFor([&] { return !ends().empty(); }));
    ASSERT_TRUE(delegate_->cancelled);
    EXPECT_EQ(delegate_->cancelled->code, 100);
    EXPECT_EQ(ends(), std::vector<std::string>{"cancelled 100"});
}

TEST_F(ProviderExtensionContextTest, FinishingAfterTheHostWentAwayExpires) {
    open(std::make_shared<TestProvider>());
    // The host's end has to go before the extension finishes. The handler must then still be
    // called, this time with true, so an extension waiting on it is not left hanging.
    hostConnection_->invalidate();
    std::optional<bool> expired;
    context_->completeRequestWithSelectedCredential(std::make_shared<HZPasswordCredential>("ann", "pw"), [&](bool e) { expired = e; });
    ASSERT_TRUE(waitFor([&] { return expired.has_value(); }));
    EXPECT_TRUE(*expired);
}

// Either credential form reaches a view controller that implements the other; one that
// implements neither hears nothing (and the two defaults do not call each other for ever).
TEST_F(ProviderExtensionContextTest, TheTwoCredentialFormsReachWhicheverTheViewControllerImplements) {
    // Both forms are sent in every case, so a provider implementing one of them hears two entries.
    // For identityOnly the first comes directly and the second is the request form passed on,
    // giving "identity ann" twice.
    struct Case {
        const char* name;
        bool requestForm, identityForm;
        std::vector<std::string> heard;
    } cases[] = {
        {"requestOnly", true, false, {"request ann", "request ann"}},
        {"identityOnly", false, true, {"identity ann", "identity ann"}},
        {"neither", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto provider = std::make_shared<TestProvider>();
        provider->requestForm = c.requestForm;
        provider->identityForm = c.identityForm;
        open(provider);
        extension_->provideCredentialWithoutUserInteractionForIdentity(identity());
        extension_->provideCredentialWithoutUserInteractionForRequest(std::make_shared<HZPasswordCredentialRequest>(identity()));
        // A report after both: once it is heard, both forms have been handled.
        extension_->reportUnusedPasswordCredentialForDomain("example.com", "ann");
        // The emptiness check comes first because back() on an empty vector is undefined.
        ASSERT_TRUE(waitFor([&] { return !provider->heard.empty() && provider->heard.back().starts_with("unused"); }));
        // Takes the marker off again, so that "neither" is compared with a truly empty list.
        provider->heard.pop_back();
        EXPECT_EQ(provider->heard, c.heard);
    }
}

// A preparation is answered once the interface it drew is committed; with a principal object
// that is no provider view controller it is still answered, and requests are dropped.
TEST_F(ProviderExtensionContextTest, PreparationsAreAnsweredAfterTheCommitAndEvenWithoutAProvider) {
    auto provider = std::make_shared<TestProvider>();
    open(provider);
    // Counts across both halves of the test: 1 after the provider's preparation, 2 after the one
    // without a provider.
    std::atomic<int> answered = 0;
    HZCredentialServiceIdentifierList services = {
        std::make_shared<HZCredentialServiceIdentifier>("example.com", HZCredentialServiceIdentifierType::domain)};
    extension_->prepareCredentialListForServiceIdentifiers(services, [&] { ++answered; });
    ASSERT_TRUE(waitFor([&] { return !provider->heard.empty(); }));
    EXPECT_EQ(provider->heard, std::vector<std::string>{"list 1"});
    // Checked only after the provider has heard the list, so the 0 means the answer is being held
    // back and not that the call is still on its way.
    EXPECT_EQ(answered, 0);
    outside::ui::Transaction::commit();
    ASSERT_TRUE(waitFor([&] { return answered == 1; }));

    std::vector<std::string> errors;
    // Installed before the second open(), so errors from opening, preparing and the dropped
    // request are all collected. Other levels are left out, because the final comparison expects
    // exactly one message.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    open(std::make_shared<NotAProvider>());
    extension_->prepareCredentialListForServiceIdentifiers(services, [&] { ++answered; });
    // No commit is made for this preparation, unlike the first one: the answer has to come without
    // it.
    ASSERT_TRUE(waitFor([&] { return answered == 2; }));
    // This call has no reply handler, so the logged error is the sign that the request arrived and
    // was dropped.
    extension_->performPasskeyRegistrationWithoutUserInteractionIfPossible(std::make_shared<HZPasskeyCredentialRequest>(
        std::make_shared<HZPasskeyCredentialIdentity>("example.com", "ann", outside::Data{1}, outside::Data{2}, std::nullopt), outside::Data{3},
        "preferred", std::vector<std::int64_t>{-7}, HZCredentialRequestType::passkeyRegistration, std::nullopt, nullptr, nullptr));
    ASSERT_TRUE(waitFor([&] { return !errors.empty(); }));
    // The sink holds a reference to the local errors vector, so it is removed before that goes out
    // of scope.
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(errors, std::vector<std::string>{"Found principal object of unexpected class SomethingElse"});
}

// A credential the host cannot decode (garbage, or an archive of a class the interface does not
// allow in that place) fails the request with the decoding error: the host never hears it as
// a finish without credential, and the extension is still answered.
TEST_F(ProviderExtensionContextTest, ACredentialThatDoesNotDecodeReachesTheHostAsAnError) {
    // Selector and argument are given raw, because the context's typed methods would only send
    // credentials that were archived properly. The cases cover each kind of finish, with the
    // one-time code tried twice: once with garbage and once with a valid archive of the wrong
    // class.
    struct Case {
        const char* selector;
        outside::Value argument;
    } cases[] = {
        {"prepareToCompleteRequestWithSelectedCredential:completion:", outside::Value(outside::Data{1, 2, 3})},
        {"prepareToCompleteAssertionRequestWithSelectedPasskeyCredential:completion:", outside::Value(outside::Data{})},
        {"prepareToCompleteRegistrationRequestWithSelectedPasskeyCredential:completion:", outside::Value(std::string("not an archive"))},
        {"prepareToCompleteOneTimeCodeRequestWithSelectedCredential:completion:", outside::Value(outside::Data{0xff})},
        // A well-formed archive of a password credential where a one-time code belongs.
        {"prepareToCompleteOneTimeCodeRequestWithSelectedCredential:completion:",
         *outside::ipc::archiveArgument(HZPasswordCredential("ann", "pw"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        // A fresh delegate for each case; otherwise the error kept from the previous one would
        // satisfy the check on cancelled.
        delegate_ = std::make_shared<HostDelegate>();
        auto pair = outside::ipc::Connection::makePair();
        ASSERT_TRUE(pair.ok());
        hostConnection_ = pair->first;
        hostContext_ = _hz_serveHostSideOfRequest(hostConnection_, [](std::optional<outside::Error>) {});
        hostContext_->setDelegate(delegate_);
        // Stands in for the extension's context, which open() would have made: the host's
        // interface is set on the connection, it is resumed, and only then is the call sent.
        auto extensionSide = pair->second;
        extensionSide->setRemoteObjectInterface(_hz_credentialProviderHostInterface());
        extensionSide->resume();
        std::atomic<bool> answered = false;
        // Only a real reply sets answered. The error handler does nothing, so a broken connection
        // ends in a failed wait instead of passing as an answer.
        extensionSide->remoteObjectProxyWithErrorHandler([](const outside::Error&) {})
            .call(c.selector, {c.argument}, [&](outside::Value::Array) { answered = true; });
        ASSERT_TRUE(waitFor([&] { return answered.load(); }));
        ASSERT_TRUE(delegate_->cancelled);
        EXPECT_FALSE(delegate_->cancelled->localizedDescription().empty());
        // The missing credential alone would prove little, as a finish with a null credential
        // leaves it null too. The count catches that.
        EXPECT_EQ(delegate_->finishes, 0);
        EXPECT_FALSE(delegate_->credential);
        extensionSide->invalidate();
    }
}

// The host's window slot reaches the extension's context: each identifier it is given, and 0
// once it went, so the extension shows its interface only where the host keeps a window for it.
TEST_F(ProviderExtensionContextTest, TheHostsWindowSlotReachesTheExtensionsContext) {
    open(std::make_shared<TestProvider>());
    auto remote = _hz_remoteViewControllerOnConnection(hostConnection_);
    // The slot starts at 0, so the order of the identifiers matters: with 0 last, after a nonzero
    // value, its wait cannot succeed on the initial state.
    EXPECT_EQ(context_->hostWindow().get(), 0u);
    for (std::uint64_t identifier : {std::uint64_t{0x2a00007}, std::uint64_t{0x2a0000c}, std::uint64_t{0}}) {
        SCOPED_TRACE(identifier);
        remote->windowSlot()->windowIdentifier.set(identifier);
        EXPECT_TRUE(waitFor([&] { return context_->hostWindow().get() == identifier; }));
    }
}

// The host asks for the view service's controller and names the request to it: the
// extension's service view controller then serves the context vended for that request, and
// only then does the host hear back. A class the library does not have is refused.
TEST_F(ProviderExtensionContextTest, TheHostsViewControllerRequestConnectsTheServiceViewControllerToTheRequest) {
    open(std::make_shared<TestProvider>());
    // The name "R7" is what the host uses at the end to connect, so the context has to be vended
    // under it before then.
    outside::desktop::ExtensionContextVendor::shared().vend("R7", context_);
    struct Answer {
        std::shared_ptr<HZExtensionRemoteViewController> viewController;
        std::optional<outside::Error> error;
    };
    // Wraps one request and its answer. The outer optional separates "no answer yet" from an
    // answer with empty members. It uses EXPECT because gtest's ASSERT macros need a function
    // returning void; after a timeout it returns an empty Answer, which fails the caller's checks
    // as well.
    auto ask = [&](std::string className) {
        std::optional<Answer> answer;
        HZExtensionRemoteViewController::requestViewControllerWithConnection(
            hostConnection_, {"com.example.Vault.AutoFill.viewservice", std::move(className)},
            [&](auto viewController, auto error) { answer = Answer{viewController, error}; });
        EXPECT_TRUE(waitFor([&] { return answer.has_value(); }));
        return answer.value_or(Answer{});
    };
    auto refused = ask("SomeOtherViewController");
    EXPECT_FALSE(refused.viewController);
    EXPECT_TRUE(refused.error);
    // The refusal must also leave nothing behind on the extension's side.
    EXPECT_FALSE(context_->serviceViewController());

    auto made = ask("HZExtensionServiceViewController");
    ASSERT_TRUE(made.viewController);
    EXPECT_FALSE(made.error);
    ASSERT_TRUE(context_->serviceViewController());
    // Creating the controller does not yet tie it to a request. The link appears only after the
    // host has named "R7" below.
    EXPECT_FALSE(context_->serviceViewController()->extensionContext());
    bool connected = false;
    made.viewController->serviceProxy()->connectToExtensionContextWithRequestIdentifier("R7", [&] { connected = true; });
    ASSERT_TRUE(waitFor([&] { return connected; }));
    EXPECT_EQ(context_->serviceViewController()->extensionContext(), context_);
}

}  // namespace
