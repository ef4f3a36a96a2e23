// The single sign-on service: which extension serves a URL, what its request carries, and how
// its answer (or its silence) reaches the app's delegate, once.
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/SingleSignOn/SingleSignOnService.h"

using namespace outside::singlesignon;
using outside::URL;

namespace {

// The parse result is dereferenced unchecked, so the text must be a valid URL.
URL url(const char* text) { return *URL::parse(text); }

// An extension that keeps its requests and answers as the test tells it.
struct TestExtension : Extension {
    std::vector<std::shared_ptr<AuthorizationRequest>> requests;
    std::function<void(const std::shared_ptr<AuthorizationRequest>&)> onBegin;
    // While true, the extension holds its requests and can still answer them later. False makes it
    // let go of a request as soon as beginAuthorization returns, which the service must report as
    // ExtensionFailed.
    bool keep = true;
    // Goes up both when the app abandons an operation and when the answer deadline passes.
    int cancelled = 0;
    void beginAuthorization(const std::shared_ptr<AuthorizationRequest>& request) override {
        if (keep) requests.push_back(request);
        if (onBegin) onBegin(request);
    }
    void cancelAuthorization(const std::shared_ptr<AuthorizationRequest>&) override { ++cancelled; }
    outside::ui::Element authorizationView(const std::shared_ptr<AuthorizationRequest>&) override { return outside::ui::Text("Sign in"); }
};

// Records every answer by name.
struct Recorder : AuthorizationDelegate {
    std::vector<std::string> answers;
    // An error is noted twice: as "error" in answers, which keeps its place in the order, and
    // here, so that a test can check its domain and code.
    std::vector<outside::Error> errors;
    // What the app replies when it is asked to present a view; false plays an app that refuses.
    bool showView = true;
    // Counts the times the delegate was asked, so a view refused through showView is counted too.
    int viewsShown = 0;
    void authorizationDidNotHandle(Authorization&) override { answers.push_back("not handled"); }
    void authorizationDidCancel(Authorization&) override { answers.push_back("cancel"); }
    void authorizationDidComplete(Authorization&) override { answers.push_back("complete"); }
    void authorizationDidCompleteWithHTTPAuthorizationHeaders(Authorization&, const outside::HTTPHeaderFields&) override { answers.push_back("headers"); }
    void authorizationDidCompleteWithHTTPResponse(Authorization&, const std::optional<outside::URLResponse>&, const outside::Data&) override {
        answers.push_back("response");
    }
    void authorizationDidCompleteWithAuthorizationResult(Authorization&, const AuthorizationResult&) override { answers.push_back("result"); }
    void authorizationDidCompleteWithError(Authorization&, const outside::Error& e) override {
        answers.push_back("error");
        errors.push_back(e);
    }
    void presentAuthorizationViewController(Authorization&, outside::ui::Element, std::function<void(bool, std::optional<outside::Error>)> done) override {
        ++viewsShown;
        done(showView, std::nullopt);
    }
};

class SingleSignOnServiceTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The service is one object for the whole process, so a registration left behind would
        // serve URLs in later tests.
        for (auto token : tokens) Service::shared().unregisterExtension(token);
    }
    // Registers a new extension for the URLs and returns it for the test to steer. Response code 0
    // is served without being listed in codes. The token is kept for TearDown.
    std::shared_ptr<TestExtension> add(std::vector<URL> urls, bool internal = false, std::vector<std::int64_t> codes = {}) {
        auto extension = std::make_shared<TestExtension>();
        ExtensionRegistration r;
        r.identifier = "com.example.sso";
        r.urls = std::move(urls);
        r.responseCodes = std::move(codes);
        r.isInternal = internal;
        r.realm = "EXAMPLE.COM";
        r.extension = extension;
        tokens.push_back(Service::shared().registerExtension(std::move(r)));
        return extension;
    }
    // Begins an operation and runs the scheduler until idle, so the extension has its request, or
    // the delegate its answer, on return. The caller must keep the result while it still expects
    // an answer, because dropping it abandons the operation. Ignoring the result suits only cases
    // that are answered before this returns.
    std::shared_ptr<Authorization> begin(const char* target, bool userInteraction = true, bool embedded = true) {
        auto authorization = Authorization::make();
        // The authorization holds its delegate weakly; the fixture's recorder member keeps it
        // alive.
        authorization->setDelegate(recorder);
        authorization->setAuthorizationOptions({{"prompt", "login"}});
        authorization->setEnableUserInteraction(userInteraction);
        authorization->setEnableEmbeddedAuthorizationViewController(embedded);
        // In order: the operation, the URL, the header fields, a body of one byte, and no use of
        // internal extensions.
        authorization->beginAuthorizationWithParameters({"login", url(target), {{"state", "s"}}, outside::Data{1}, false});
        scheduler.runUntilIdle();
        return authorization;
    }

    // Stands in for real queues and real time: nothing is delivered until a test runs it, and a
    // deadline passes by advancing it rather than by waiting.
    outside::dispatch::TestScheduler scheduler;
    std::vector<std::uint64_t> tokens;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}  // namespace

TEST_F(SingleSignOnServiceTest, AnExtensionServesTheURLsItRegisteredFor) {
    add({url("https://idp.example.com/sso")}, false, {401});
    // Registered at the root path, so each path on this host matches and only the internal flag
    // decides.
    add({url("https://internal.example.com/")}, true);
    struct Case {
        const char* url;
        std::int64_t code;
        bool internal;
        bool served;
    };
    // Each refused row misses the registration in one respect. For example, "/ssologin" begins
    // with "/sso" but does not continue it at a "/", whereas "/sso/login?x=1" does. Code 401 was
    // registered, 403 was not, and 0 needs no registration. The rest change the path, the scheme,
    // the port, the host or the internal flag.
    const Case cases[] = {
        {"https://idp.example.com/sso", 0, false, true},
        {"https://idp.example.com/sso/login?x=1", 0, false, true},
        {"https://idp.example.com/sso/login", 401, false, true},
        {"https://idp.example.com/sso/login", 403, false, false},
        {"https://idp.example.com/ssologin", 0, false, false},
        {"https://idp.example.com/", 0, false, false},
        {"http://idp.example.com/sso", 0, false, false},
        {"https://idp.example.com:8443/sso", 0, false, false},
        {"https://idp.example.com.evil.example/sso", 0, false, false},
        {"https://internal.example.com/anything", 0, false, false},
        {"https://internal.example.com/anything", 0, true, true},
    };
    // The URL is printed on failure because the loop gives each row the same line number.
    for (const auto& c : cases) EXPECT_EQ(Service::shared().canPerformAuthorization(url(c.url), c.code, c.internal), c.served) << c.url;
}

TEST_F(SingleSignOnServiceTest, TheExtensionGetsTheRequestAndItsFirstAnswerCounts) {
    auto extension = add({url("https://idp.example.com/")});
    auto authorization = begin("https://idp.example.com/login");
    ASSERT_EQ(extension->requests.size(), 1u);
    const auto& request = *extension->requests[0];
    EXPECT_EQ(request.url(), url("https://idp.example.com/login"));
    EXPECT_EQ(request.requestedOperation(), "login");
    EXPECT_EQ(request.httpHeaders(), (outside::HTTPHeaderFields{{"state", "s"}}));
    EXPECT_EQ(request.httpBody(), outside::Data{1});
    EXPECT_EQ(request.realm(), "EXAMPLE.COM");
    // The app sets its options as header fields; the extension reads them as a Value keyed by
    // field name.
    EXPECT_EQ(*request.authorizationOptions()->find("prompt")->asString(), "login");
    EXPECT_TRUE(request.userInteractionEnabled());
    EXPECT_EQ(request.auditTokenData()->size(), 8u);
    // The fixture registers its extension without a login manager.
    EXPECT_FALSE(request.loginManager());

    // Both answers are given before the scheduler runs, so the second must be dropped although the
    // first has not yet reached the delegate.
    extension->requests[0]->complete();
    extension->requests[0]->cancel();
    scheduler.runUntilIdle();
    EXPECT_EQ(recorder->answers, std::vector<std::string>{"complete"});
    // Without an extension for the URL: not handled.
    begin("https://other.example.com/");
    // The recorder is shared by the operations of a test, so the earlier answer stays in the list.
    EXPECT_EQ(recorder->answers, (std::vector<std::string>{"complete", "not handled"}));
}

TEST_F(SingleSignOnServiceTest, SilenceIsAnError) {
    // An extension that lets go of the request, one that never answers, and an app that lets
    // go of the operation.
    auto dropping = add({url("https://drop.example.com/")});
    dropping->keep = false;
    // The request is gone before begin returns, so the error arrives while the unnamed
    // authorization still exists.
    begin("https://drop.example.com/");
    auto silent = add({url("https://silent.example.com/")});
    // Held in a variable, since letting go of it would turn the silence into an abandoned
    // operation with no error.
    auto waiting = begin("https://silent.example.com/");
    // 60 + 1 = 61 seconds, just past the deadline.
    scheduler.advance(kAnswerDeadline + std::chrono::seconds(1));
    ASSERT_EQ(recorder->errors.size(), 2u);
    EXPECT_TRUE(recorder->errors[0].is(kErrorDomain, static_cast<std::int64_t>(ErrorCode::ExtensionFailed)));
    EXPECT_TRUE(recorder->errors[1].is(kErrorDomain, static_cast<std::int64_t>(ErrorCode::ExtensionTimedOut)));
    // An extension that runs out of time is told to cancel as well, so it can stop its work.
    EXPECT_EQ(silent->cancelled, 1);

    auto abandoned = begin("https://silent.example.com/");
    // This is the last reference, so the operation is abandoned here and the count of
    // cancellations goes from 1 to 2.
    abandoned.reset();
    scheduler.runUntilIdle();
    EXPECT_EQ(silent->cancelled, 2);
    // The extension still holds both requests; index 1 is the abandoned one.
    ASSERT_EQ(silent->requests.size(), 2u);
    silent->requests[1]->complete();  // nobody hears it
    scheduler.runUntilIdle();
    // Still the two errors from above: neither the abandonment nor the late answer added anything.
    EXPECT_EQ(recorder->answers.size(), 2u);
    // An object begins once.
    waiting->beginAuthorizationWithParameters({std::nullopt, url("https://silent.example.com/"), {}, {}, false});
    scheduler.runUntilIdle();
    // The object's only operation ended with the timeout, yet it still counts as begun.
    EXPECT_TRUE(recorder->errors.back().is(kErrorDomain, static_cast<std::int64_t>(ErrorCode::AlreadyBegun)));
}

TEST_F(SingleSignOnServiceTest, TheExtensionsViewIsShownOnlyWhereTheAppAllowsIt) {
    auto extension = add({url("https://idp.example.com/")});
    struct Case {
        bool userInteraction, embedded;
        // The error expected in the completion; none means that the view is shown.
        std::optional<ErrorCode> refusal;
    };
    for (const auto& c : {Case{true, true, std::nullopt}, Case{false, true, ErrorCode::UserInteractionRequired},
                          Case{true, false, ErrorCode::PresentationUnavailable}}) {
        auto authorization = begin("https://idp.example.com/", c.userInteraction, c.embedded);
        std::optional<std::pair<bool, std::optional<outside::Error>>> shown;
        // The completion writes to a local by reference, so the scheduler has to run it before
        // this iteration ends.
        extension->requests.back()->presentAuthorizationViewControllerWithCompletion([&](bool ok, auto error) { shown.emplace(ok, error); });
        scheduler.runUntilIdle();
        // A refusal must call the completion too, or the extension would wait for it forever.
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->first, !c.refusal);
        if (c.refusal) {
            EXPECT_TRUE(shown->second && shown->second->is(kErrorDomain, static_cast<std::int64_t>(*c.refusal)));
        }
    }
    // Of the three cases only the first reached the delegate; the service itself refused the other
    // two.
    EXPECT_EQ(recorder->viewsShown, 1);
    // While its view is shown the extension has all the time the user takes, even when the
    // app refuses a second view.
    auto authorization = begin("https://idp.example.com/");
    // Shown by the app, which brings the count to 2 and suspends the deadline.
    extension->requests.back()->presentAuthorizationViewControllerWithCompletion([](bool, auto) {});
    scheduler.runUntilIdle();
    recorder->showView = false;
    // Refused by the app, which brings the count to 3. The first view is still up, so the refusal
    // must not start the deadline again.
    extension->requests.back()->presentAuthorizationViewControllerWithCompletion([](bool, auto) {});
    scheduler.runUntilIdle();
    EXPECT_EQ(recorder->viewsShown, 3);
    // 120 seconds, twice what a silent extension without a view would get.
    scheduler.advance(kAnswerDeadline * 2);
    // This covers the loop's operations too: they were let go of unanswered, and abandoning an
    // operation reports no error.
    EXPECT_TRUE(recorder->errors.empty());
}
