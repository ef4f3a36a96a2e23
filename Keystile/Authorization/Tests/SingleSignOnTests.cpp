// Single sign-on: what a request sends, what each answer of the service gives the app, and
// the controller's operation end to end with extensions registered with the service (or
// none), the extension's sheet and the non-interactive delivery.
#include <algorithm>

#include <gtest/gtest.h>

#include "Keystile/Authorization/HZApplicationCompatibility.h"
#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZAuthorizationSingleSignOnCredential.h"
#include "Keystile/Authorization/HZAuthorizationSingleSignOnProvider.h"
#include "Keystile/Authorization/HZSingleSignOnAnswer.h"
#include "Keystile/Authorization/HZWebAuthenticationSession.h"
#include "Keystile/Authorization/Tests/ControllerTestSupport.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/SingleSignOn/SingleSignOnService.h"
#include "Outside/UI/SheetWindow.h"

using namespace outside::keystile::singlesignon;
using outside::Data;

namespace {

// The result of parse is dereferenced without a check while the constants are initialised, so this
// text must stay a valid URL. The extension is registered for it and the providers are compared
// with it.
const outside::URL kIdentityProvider = *outside::URL::parse("https://idp.example.com/");

// Copies the characters alone, with no terminating zero, so the result can be compared directly
// with a token or a body.
Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

// A 200 answer from the identity provider with no HTTP version given. The tests rely on that gap:
// a merged response has "HTTP/1.1", an untouched one still has an empty version.
outside::URLResponse response(outside::HTTPHeaderFields headers = {}) {
    return outside::URLResponse{kIdentityProvider, 200, std::move(headers)};
}

}  // namespace

// Options become header fields first and the request's own properties win over them: the option
// "state" gives way to "from-request". An option without a value is sent as an empty string, and
// the scopes are joined into one "scope" field.
TEST(SingleSignOn, RequestHeaders) {
    auto request = HZAuthorizationSingleSignOnProvider(kIdentityProvider).createRequest();
    request->setAuthorizationOptions({{"state", "from-option"}, {"prompt", std::nullopt}, {"login_hint", "ann"}});
    request->setState("from-request");
    request->setRequestedScopes(std::vector<std::string>{"openid", "email"});
    EXPECT_EQ(headersForRequest(*request), (outside::HTTPHeaderFields{
                                               {"state", "from-request"}, {"prompt", ""}, {"login_hint", "ann"}, {"scope", "openid email"}}));

    // Every scope after the first is set off by one space, an empty one included.
    const std::pair<std::vector<std::string>, const char*> joins[] = {
        {{}, ""}, {{"openid"}, "openid"}, {{"", "email"}, " email"}, {{"openid", "", "email"}, "openid  email"}};
    // The request is reused, so each turn also shows that new scopes replace the earlier ones.
    for (const auto& [scopes, joined] : joins) {
        request->setRequestedScopes(scopes);
        const auto headers = headersForRequest(*request);
        const auto scope = std::find_if(headers.begin(), headers.end(), [](const auto& h) { return h.first == "scope"; });
        // An empty scope list still sends a "scope" field, with an empty value. The check also
        // guards the dereference on the next line.
        ASSERT_NE(scope, headers.end());
        EXPECT_EQ(scope->second, joined) << joined;
    }
}

// Runs each kind of service answer through outcome() alone, with no controller, extension or
// queue, and checks either the error code or the authorization that comes out.
TEST(SingleSignOn, AnswersTable) {
    using A = HZSingleSignOnAnswer;
    struct Case {
        const char* name;
        HZSingleSignOnAnswer answer;
        // Matters for an answer that was not handled: true gives error 1003, false gives an
        // authorization instead.
        bool reportNotHandled;
        std::optional<std::int64_t> code;  // else an authorization
        // Left empty, it means that the row does not look at the token, not that the credential
        // must have none.
        std::optional<std::string> accessToken = std::nullopt;
    };
    // A completion counts as success when it brings a response and no separate headers. Headers
    // alone, a missing response, or headers beside a response give 1002, and an empty set of
    // headers still counts as present. Errors already in the public domain keep their code, here
    // 1006; in the service's domain -12 becomes 1005 and 3 becomes 1000.
    const Case cases[] = {
        {"not handled, current app", {A::DidNotHandle{}}, true, 1003},
        {"not handled, older app", {A::DidNotHandle{}}, false, std::nullopt},
        {"cancelled", {A::DidCancel{}}, false, 1001},
        {"completed without data", {A::DidComplete{}}, true, std::nullopt},
        {"headers only", {A::DidCompleteWithHeaders{{{"Authorization", "x"}}}}, false, 1002},
        {"JSON body over a bare response", {A::DidCompleteWithResponse{response(), bytes(R"({"access_token":"tok"})")}}, false, std::nullopt, "tok"},
        {"array body keeps the response's own fields",
         {A::DidCompleteWithResponse{response({{"access_token", "own"}}), bytes("[1]")}}, false, std::nullopt, "own"},
        {"body wins over the response", {A::DidCompleteWithResponse{response({{"access_token", "own"}}), bytes(R"({"access_token":"body"})")}},
         false, std::nullopt, "body"},
        {"no response", {A::DidCompleteWithResponse{std::nullopt, bytes(R"({"access_token":"tok"})")}}, false, 1002},
        {"result with a response", {A::DidCompleteWithResult{std::nullopt, response({{"id_token", "i"}}), {}, {outside::Value("key")}}},
         false, std::nullopt},
        {"result with headers", {A::DidCompleteWithResult{outside::HTTPHeaderFields{}, response(), {}, {}}}, false, 1002},
        {"result without a response", {A::DidCompleteWithResult{}}, false, 1002},
        {"public error passes", {A::DidCompleteWithError{HZMakeAuthorizationError(HZAuthorizationErrorCode::matchedExcludedCredential)}},
         false, 1006},
        {"service code -12", {A::DidCompleteWithError{outside::Error(std::string(HZSingleSignOnErrorDomain), -12)}}, false, 1005},
        {"other service error", {A::DidCompleteWithError{outside::Error(std::string(HZSingleSignOnErrorDomain), 3)}}, false, 1000},
    };
    for (const auto& c : cases) {
        // The URL passed here is the one the resulting authorization's provider must report below.
        const auto result = outcome(c.answer, kIdentityProvider, c.reportNotHandled);
        if (c.code) {
            // Fatal, because error() is read next and is there only when the outcome failed.
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_TRUE(result.error().is(HZAuthorizationErrorDomain, *c.code)) << c.name << ": " << result.error().debugDescription();
            continue;
        }
        ASSERT_TRUE(result.ok()) << c.name;
        // The cast gives null if the authorization holds another kind of provider, which the next
        // line turns into a failure instead of a null dereference.
        const auto provider = std::dynamic_pointer_cast<HZAuthorizationSingleSignOnProvider>((*result)->provider());
        ASSERT_TRUE(provider) << c.name;
        EXPECT_EQ(provider->url(), kIdentityProvider);
        const auto credential = std::dynamic_pointer_cast<HZAuthorizationSingleSignOnCredential>((*result)->credential());
        ASSERT_TRUE(credential) << c.name;
        // Holds for every row that succeeds: the credential reports no authorized scopes, whatever
        // the answer contained.
        EXPECT_TRUE(credential->authorizedScopes().empty());
        if (c.accessToken) {
            EXPECT_EQ(credential->accessToken(), bytes(*c.accessToken)) << c.name;
        }
    }
}

// Only text values of the JSON body become fields of the merged response (and so credential
// fields); the merged response speaks HTTP/1.1.
TEST(SingleSignOn, AuthenticatedResponseTakesOnlyTextValues) {
    // The body meets each case at once: a number (access_token, expires_in), an object (state) and
    // plain text (id_token, token_type). The response brings one field that the body also names
    // and one that it does not.
    const auto merged = authenticatedResponse(
        response({{"state", "own"}, {"Server", "idp"}}),
        bytes(R"({"access_token": 12345, "id_token": "id", "state": {"a": 1}, "expires_in": 3600, "token_type": "bearer"})"));
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->httpVersion, "HTTP/1.1");
    EXPECT_EQ(merged->statusCode, 200);
    EXPECT_EQ(merged->url, kIdentityProvider);
    // "Server" survives because the body does not mention it. "state" is gone altogether: the body
    // names it with an object, so the response's own value "own" is dropped and nothing takes its
    // place.
    EXPECT_EQ(merged->allHeaderFields, (outside::HTTPHeaderFields{{"Server", "idp"}, {"id_token", "id"}, {"token_type", "bearer"}}));
    const auto credential = HZAuthorizationSingleSignOnCredential::initWithAuthenticatedResponse(merged);
    // The number 12345 is not turned into text, so the credential has no access token at all
    // rather than one holding digits.
    EXPECT_FALSE(credential->accessToken());
    EXPECT_FALSE(credential->state());
    EXPECT_EQ(credential->identityToken(), bytes("id"));

    // A body that is no object leaves the response as it came.
    const auto unchanged = authenticatedResponse(response({{"state", "own"}}), bytes("[1]"));
    ASSERT_TRUE(unchanged);
    // The version stays empty, which shows that no merged response was built; the status and
    // fields are those that came in.
    EXPECT_EQ(unchanged->httpVersion, "");
    EXPECT_EQ(unchanged->allHeaderFields, (outside::HTTPHeaderFields{{"state", "own"}}));
}

// The description may say that a token is there but must not contain its value, since descriptions
// tend to end up in logs.
TEST(SingleSignOn, CredentialKeepsTokensOutOfItsDescription) {
    auto credential = HZAuthorizationSingleSignOnCredential::initWithAuthenticatedResponse(
        response({{"state", "s"}, {"access_token", "secret-token"}, {"id_token", "secret-id"}}), std::vector<outside::Value>{outside::Value("key")});
    EXPECT_EQ(credential->state(), "s");
    EXPECT_EQ(credential->identityToken(), bytes("secret-id"));
    EXPECT_EQ(credential->privateKeys().size(), 1u);
    // Both token values start with "secret", so one search below covers the access token and the
    // identity token.
    const auto text = credential->description();
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_NE(text.find("accessToken: present"), std::string::npos) << text;
    // Compares pointers: a copy is the same object, not a second one with equal contents.
    EXPECT_EQ(credential->copy(), credential);
    EXPECT_TRUE(HZAuthorizationSingleSignOnCredential::emptyCredential()->privateKeys().empty());
}

TEST(SingleSignOn, ControllerWithoutAServiceByAppAndDelegate) {
    // The controllers are not handed the scheduler, but the work they queue runs when it is told
    // to. It is declared first so that it outlives everything that might still queue work.
    outside::dispatch::TestScheduler scheduler;
    using Recorder = test::RecordingDelegate<HZWebAuthenticationSession>;
    using PlainRecorder = test::RecordingDelegate<>;
    // The controller lives only as long as this call, so the outcome has to reach the delegate
    // while runUntilIdle drains the queue.
    auto perform = [&](const std::shared_ptr<HZAuthorizationControllerDelegate>& delegate) {
        auto controller = HZAuthorizationController::make({HZAuthorizationSingleSignOnProvider(kIdentityProvider).createRequest()});
        controller->setDelegate(delegate);
        controller->performRequests();
        scheduler.runUntilIdle();
    };

    // An app built before the current behaviour gets an empty credential ...
    auto previous = HZApplicationCompatibility::setLookup([] {
        HZRunningApplicationRecord record;
        // This flag is what makes the app count as older. It turns the unhandled request into an
        // authorization, as reportNotHandled = false does in the table above.
        record.linkedOnOrAfter2022ReleaseSet = false;
        return outside::Result<HZRunningApplicationRecord>(record);
    });
    auto older = std::make_shared<PlainRecorder>();
    perform(older);
    ASSERT_EQ(older->authorizations.size(), 1u);
    EXPECT_TRUE(older->errors.empty());
    // ... but a web authentication session still hears that nothing handled it.
    auto session = std::make_shared<Recorder>();
    perform(session);
    ASSERT_EQ(session->errors.size(), 1u);
    // The same lookup is still in place, so the difference comes from the delegate's type alone:
    // this one is told 1003 where the plain delegate received an authorization.
    EXPECT_TRUE(session->errors[0].is(HZAuthorizationErrorDomain, 1003));
    EXPECT_TRUE(session->authorizations.empty());
    HZApplicationCompatibility::setLookup(previous);
}

namespace {

// An extension for https://idp.example.com/ that answers as the test says.
struct IdentityProviderExtension : outside::singlesignon::Extension {
    // Holding the requests keeps them alive after beginAuthorization has returned, so a test can
    // answer one later, or answer it again to show that a late answer is ignored.
    std::vector<std::shared_ptr<outside::singlesignon::AuthorizationRequest>> requests;
    // May be empty; the request then stays open until the test finishes it through the list above.
    std::function<void(const std::shared_ptr<outside::singlesignon::AuthorizationRequest>&)> answer;
    int cancelled = 0;
    void beginAuthorization(const std::shared_ptr<outside::singlesignon::AuthorizationRequest>& request) override {
        // Stored before the answer runs, so the request is on record even when it is completed
        // within this call.
        requests.push_back(request);
        if (answer) answer(request);
    }
    void cancelAuthorization(const std::shared_ptr<outside::singlesignon::AuthorizationRequest>&) override { ++cancelled; }
    outside::ui::Element authorizationView(const std::shared_ptr<outside::singlesignon::AuthorizationRequest>&) override {
        return outside::ui::Text("Sign in to Example");
    }
};

// The window system: shows sheets over known windows and lets the test close them.
struct RecordingSheets : outside::ui::SheetPresenter {
    // The sheets are kept so that a test can close one as the user would, by calling
    // sheetWasClosed on it.
    std::vector<std::shared_ptr<outside::ui::SheetWindow>> shown;
    int hidden = 0;
    bool show(const std::shared_ptr<outside::ui::SheetWindow>& sheet) override {
        shown.push_back(sheet);
        // Reports that the sheet could be shown, so in these tests a refused view comes from the
        // controller's side and not from the window system.
        return true;
    }
    // Counts the sheets that the program takes down. A sheet closed by the user does not pass
    // through here.
    void hide(const outside::ui::SheetWindow&) override { ++hidden; }
};

using OperationRecorder = test::RecordingDelegate<>;
using AnchorWindow = test::AnchorWindow;

// Registers one extension and one sheet presenter around each test. A test sets the extension's
// answer, calls perform, and reads the outcome from the recorder, the extension and the sheets.
class SingleSignOnOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::singlesignon::ExtensionRegistration registration;
        registration.identifier = "com.example.sso";
        registration.urls = {kIdentityProvider};
        // The service gets the same object that the test holds, so an answer assigned after SetUp
        // is the one used for the next request.
        registration.extension = extension;
        token = outside::singlesignon::Service::shared().registerExtension(std::move(registration));
        previousSheets = outside::ui::SheetPresenter::setShared(sheets);
    }
    // The service and the presenter are shared by the whole process. Taking both back leaves later
    // tests without this extension, which the test of a controller without a service depends on.
    void TearDown() override {
        outside::ui::SheetPresenter::setShared(previousSheets);
        outside::singlesignon::Service::shared().unregisterExtension(token);
    }

    // Performs one request for the identity provider; returns how many queued items it took.
    std::size_t perform(std::function<void(HZAuthorizationSingleSignOnRequest&)> configure = {}) {
        auto request = HZAuthorizationSingleSignOnProvider(kIdentityProvider).createRequest();
        // The default argument is an empty function, and calling one of those throws, hence the
        // check.
        if (configure) configure(*request);
        // Replaces the controller of the previous call. The recorder is kept, so its lists grow
        // from one call to the next within a test.
        controller = HZAuthorizationController::make({request});
        controller->setDelegate(recorder);
        controller->setPresentationContextProvider(window);
        controller->performRequests();
        // Draining the queue does not mean that the operation has ended: with a sheet on screen or
        // an extension that has not answered, it is still open on return.
        return scheduler.runUntilIdle();
    }

    // Members are destroyed in reverse order of declaration, so the scheduler, being first, goes
    // last and is still there while the controller is torn down.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<IdentityProviderExtension> extension = std::make_shared<IdentityProviderExtension>();
    std::shared_ptr<RecordingSheets> sheets = std::make_shared<RecordingSheets>();
    std::shared_ptr<outside::ui::SheetPresenter> previousSheets;
    std::shared_ptr<OperationRecorder> recorder = std::make_shared<OperationRecorder>();
    std::shared_ptr<AnchorWindow> window = std::make_shared<AnchorWindow>();
    // A member rather than a local of perform, because sheets and late answers need the controller
    // after perform has returned.
    std::shared_ptr<HZAuthorizationController> controller;
    std::uint64_t token = 0;
};

}  // namespace

TEST_F(SingleSignOnOperationTest, TheExtensionsAnswerBecomesTheCredential) {
    EXPECT_TRUE(HZAuthorizationSingleSignOnProvider(kIdentityProvider).canPerformAuthorization());
    // The extension is registered for one URL, so a provider for another host finds nobody to
    // handle it.
    EXPECT_FALSE(HZAuthorizationSingleSignOnProvider(*outside::URL::parse("https://other.example.com/")).canPerformAuthorization());

    extension->answer = [](const auto& request) {
        request->completeWithHTTPResponse(response({{"state", "from-idp"}}), bytes(R"({"access_token":"tok","id_token":"id"})"));
    };
    // Sets each property that shows up in the headers, and an operation that does not: that one is
    // read through requestedOperation() below.
    perform([](auto& r) {
        r.setAuthorizationOptions({{"login_hint", "ann"}, {"prompt", std::nullopt}});
        r.setState("s-1");
        r.setNonce("n-1");
        r.setRequestedScopes(std::vector<std::string>{"openid", "email"});
        r.setRequestedOperation(std::string(HZAuthorizationOperationLogin));
    });
    ASSERT_EQ(extension->requests.size(), 1u);
    const auto& sent = *extension->requests[0];
    // The two options come with an empty string for the missing value, followed by fields from the
    // request's own properties.
    const outside::HTTPHeaderFields headers{{"login_hint", "ann"}, {"prompt", ""}, {"state", "s-1"}, {"nonce", "n-1"}, {"scope", "openid email"}};
    EXPECT_EQ(sent.httpHeaders(), headers);
    EXPECT_EQ(sent.url(), kIdentityProvider);
    EXPECT_EQ(sent.requestedOperation(), "login");
    EXPECT_EQ(sent.httpBody(), Data{});
    // The options also travel in their original form beside the headers, so the extension can read
    // them without parsing header fields.
    EXPECT_EQ(*sent.authorizationOptions()->find("login_hint")->asString(), "ann");
    EXPECT_TRUE(sent.userInteractionEnabled());

    ASSERT_EQ(recorder->authorizations.size(), 1u);
    EXPECT_TRUE(recorder->errors.empty());
    auto provider = std::dynamic_pointer_cast<HZAuthorizationSingleSignOnProvider>(recorder->authorizations[0]->provider());
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->url(), kIdentityProvider);
    auto credential = std::dynamic_pointer_cast<HZAuthorizationSingleSignOnCredential>(recorder->authorizations[0]->credential());
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->accessToken(), bytes("tok"));
    EXPECT_EQ(credential->identityToken(), bytes("id"));
    // The state is the one in the provider's response, not the "s-1" that the request sent.
    EXPECT_EQ(credential->state(), "from-idp");
    EXPECT_TRUE(credential->authorizedScopes().empty());

    // The operation has ended: a second perform on the same controller starts afresh.
    extension->answer = [](const auto& request) { request->doNotHandle(); };
    // The same controller and request are used again. The new answer and the second entry in the
    // extension's list show that the first result was not simply repeated.
    controller->performRequests();
    scheduler.runUntilIdle();
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_TRUE(recorder->errors[0].is(HZAuthorizationErrorDomain, 1003));
    EXPECT_TRUE(recorder->errors[0].userInfo.empty());
    EXPECT_EQ(extension->requests.size(), 2u);
}

TEST_F(SingleSignOnOperationTest, TheExtensionsSheetAndItsEnd) {
    // The extension shows its view; the user closes the sheet: cancelled, and the extension is
    // told nobody waits any more.
    std::vector<std::pair<bool, std::optional<outside::Error>>> presented;
    // The answer only asks for the view and does not complete the request, so the operation stays
    // open when perform returns.
    extension->answer = [&](const auto& request) {
        request->presentAuthorizationViewControllerWithCompletion([&](bool ok, auto error) { presented.emplace_back(ok, error); });
    };
    perform();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_TRUE(presented[0].first);
    ASSERT_EQ(sheets->shown.size(), 1u);
    // The sheet is attached to the window supplied by the presentation context provider.
    EXPECT_EQ(sheets->shown[0]->parentWindow(), "0x2a00007");
    EXPECT_TRUE(recorder->errors.empty());
    // A second view while the sheet is shown is refused; the first stays.
    extension->requests[0]->presentAuthorizationViewControllerWithCompletion([&](bool ok, auto error) { presented.emplace_back(ok, error); });
    scheduler.runUntilIdle();
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_FALSE(presented[1].first);
    EXPECT_EQ(sheets->shown.size(), 1u);
    EXPECT_TRUE(sheets->shown[0]->isShown());
    EXPECT_TRUE(recorder->errors.empty());
    // Plays the part of the user. The close is reported once to the app, as 1001, and once to the
    // extension, as a cancellation.
    sheets->shown[0]->sheetWasClosed();
    scheduler.runUntilIdle();
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_TRUE(recorder->errors[0].is(HZAuthorizationErrorDomain, 1001));
    EXPECT_EQ(extension->cancelled, 1);
    extension->requests[0]->complete();  // too late: no second outcome
    scheduler.runUntilIdle();
    EXPECT_EQ(recorder->outcomes(), 1u);

    // The extension answers while its sheet is shown: one outcome, and the controller ends
    // the sheet (which gives no second one).
    perform();
    ASSERT_EQ(sheets->shown.size(), 2u);
    extension->requests.back()->complete();
    scheduler.runUntilIdle();
    // The recorder still holds the cancellation from the first half, so two outcomes now mean one
    // error and one authorization.
    EXPECT_EQ(recorder->outcomes(), 2u);
    EXPECT_EQ(recorder->authorizations.size(), 1u);
    // One, although two sheets have been shown: the first was closed by the user, and only the
    // second was taken down by the controller.
    EXPECT_EQ(sheets->hidden, 1);
    EXPECT_FALSE(sheets->shown[1]->isShown());

    // Without an anchor when the extension asks, its view is refused with 1004 and the
    // operation goes on.
    auto anchor = window->window;
    // The operation starts while the anchor is still there. It is taken away afterwards, so that
    // the extension's next request for a view is the one that finds no window.
    perform();
    window->window = nullptr;
    extension->requests.back()->presentAuthorizationViewControllerWithCompletion([&](bool ok, auto error) { presented.emplace_back(ok, error); });
    scheduler.runUntilIdle();
    // Read through back() because the perform above has already added an entry of its own: the
    // extension's answer still asks for a view when it begins.
    ASSERT_FALSE(presented.back().first);
    ASSERT_TRUE(presented.back().second);
    EXPECT_TRUE(presented.back().second->is(HZAuthorizationErrorDomain, 1004));
    EXPECT_TRUE(presented.back().second->userInfo.empty());
    // Still two: the extension heard of the refusal, the app did not. The third outcome comes when
    // the extension cancels.
    EXPECT_EQ(recorder->outcomes(), 2u);
    extension->requests.back()->cancel();
    scheduler.runUntilIdle();
    EXPECT_TRUE(recorder->errors.back().is(HZAuthorizationErrorDomain, 1001));
    window->window = anchor;
}

TEST_F(SingleSignOnOperationTest, WithoutUserInteractionTheOutcomeIsDeliveredAtOnce) {
    // The extension would need the user: it may not show its view, and its error becomes 1005.
    std::optional<outside::Error> refusal;
    extension->answer = [&](const auto& request) {
        // The request is captured by value because the completion may run after this answer has
        // returned, when the reference it was given may be gone. The refusal is captured by
        // reference and outlives the calls.
        request->presentAuthorizationViewControllerWithCompletion([&, request](bool, std::optional<outside::Error> error) {
            refusal = error;
            request->completeWithError(outside::Error(std::string(HZSingleSignOnErrorDomain), -12));
        });
    };
    perform([](auto& r) { r.setUserInterfaceEnabled(false); });
    ASSERT_TRUE(refusal);
    // The extension is told in the service's own terms, with -12. It sends the same code back, and
    // the controller turns that into 1005 for the app.
    EXPECT_TRUE(refusal->is(HZSingleSignOnErrorDomain, -12));
    EXPECT_FALSE(extension->requests[0]->userInteractionEnabled());
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_TRUE(recorder->errors[0].is(HZAuthorizationErrorDomain, 1005));
    EXPECT_TRUE(sheets->shown.empty());

    // The same answer with and without user interaction: without it, the delivery needs no
    // turn of the main queue of its own, so it takes fewer turns (how many more the interactive
    // one takes depends on what else the queue is given meanwhile).
    extension->answer = [](const auto& request) { request->complete(); };
    // Both runs use the same answer, so the difference in queued items comes from the way the
    // outcome is delivered.
    const auto interactive = perform();
    const auto silent = perform([](auto& r) { r.setUserInterfaceEnabled(false); });
    EXPECT_EQ(recorder->authorizations.size(), 2u);
    // Compares the two counts instead of fixing either of them, so other work on the queue can
    // change without breaking the test.
    EXPECT_LT(silent, interactive);
}
