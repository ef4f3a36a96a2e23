// Single sign-on without an extension service: what a request would send, what each answer of
// a service would give the app, and what the controller reports here.
#include <algorithm>

#include <gtest/gtest.h>

#include "Keystile/Authorization/HZApplicationCompatibility.h"
#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZAuthorizationSingleSignOnCredential.h"
#include "Keystile/Authorization/HZAuthorizationSingleSignOnProvider.h"
#include "Keystile/Authorization/HZSingleSignOnAnswer.h"
#include "Keystile/Authorization/HZWebAuthenticationSession.h"
#include "Outside/Dispatch/TestScheduler.h"

using namespace outside::keystile::singlesignon;
using outside::Data;

namespace {

const outside::URL kIdentityProvider = *outside::URL::parse("https://idp.example.com/");

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

outside::URLResponse response(outside::HTTPHeaderFields headers = {}) {
    return outside::URLResponse{kIdentityProvider, 200, std::move(headers)};
}

}  // namespace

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
    for (const auto& [scopes, joined] : joins) {
        request->setRequestedScopes(scopes);
        const auto headers = headersForRequest(*request);
        const auto scope = std::find_if(headers.begin(), headers.end(), [](const auto& h) { return h.first == "scope"; });
        ASSERT_NE(scope, headers.end());
        EXPECT_EQ(scope->second, joined) << joined;
    }
}

TEST(SingleSignOn, AnswersTable) {
    using A = HZSingleSignOnAnswer;
    struct Case {
        const char* name;
        HZSingleSignOnAnswer answer;
        bool reportNotHandled;
        std::optional<std::int64_t> code;  // else an authorization
        std::optional<std::string> accessToken = std::nullopt;
    };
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
        const auto result = outcome(c.answer, kIdentityProvider, c.reportNotHandled);
        if (c.code) {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_TRUE(result.error().is(HZAuthorizationErrorDomain, *c.code)) << c.name << ": " << result.error().debugDescription();
            continue;
        }
        ASSERT_TRUE(result.ok()) << c.name;
        const auto provider = std::dynamic_pointer_cast<HZAuthorizationSingleSignOnProvider>((*result)->provider());
        ASSERT_TRUE(provider) << c.name;
        EXPECT_EQ(provider->url(), kIdentityProvider);
        const auto credential = std::dynamic_pointer_cast<HZAuthorizationSingleSignOnCredential>((*result)->credential());
        ASSERT_TRUE(credential) << c.name;
        EXPECT_TRUE(credential->authorizedScopes().empty());
        if (c.accessToken) {
            EXPECT_EQ(credential->accessToken(), bytes(*c.accessToken)) << c.name;
        }
    }
}

TEST(SingleSignOn, CredentialKeepsTokensOutOfItsDescription) {
    auto credential = HZAuthorizationSingleSignOnCredential::initWithAuthenticatedResponse(
        response({{"state", "s"}, {"access_token", "secret-token"}, {"id_token", "secret-id"}}), std::vector<outside::Value>{outside::Value("key")});
    EXPECT_EQ(credential->state(), "s");
    EXPECT_EQ(credential->identityToken(), bytes("secret-id"));
    EXPECT_EQ(credential->privateKeys().size(), 1u);
    const auto text = credential->description();
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_NE(text.find("accessToken: present"), std::string::npos) << text;
    EXPECT_EQ(credential->copy(), credential);
    EXPECT_TRUE(HZAuthorizationSingleSignOnCredential::emptyCredential()->privateKeys().empty());
}

TEST(SingleSignOn, ControllerWithoutAServiceByAppAndDelegate) {
    outside::dispatch::TestScheduler scheduler;
    struct Recorder : HZWebAuthenticationSession {
        std::vector<std::shared_ptr<HZAuthorization>> authorizations;
        std::vector<outside::Error> errors;
        void authorizationControllerDidCompleteWithAuthorization(HZAuthorizationController&, const std::shared_ptr<HZAuthorization>& a) override {
            authorizations.push_back(a);
        }
        void authorizationControllerDidCompleteWithError(HZAuthorizationController&, const outside::Error& e) override { errors.push_back(e); }
    };
    struct PlainRecorder : HZAuthorizationControllerDelegate {
        std::vector<std::shared_ptr<HZAuthorization>> authorizations;
        std::vector<outside::Error> errors;
        void authorizationControllerDidCompleteWithAuthorization(HZAuthorizationController&, const std::shared_ptr<HZAuthorization>& a) override {
            authorizations.push_back(a);
        }
        void authorizationControllerDidCompleteWithError(HZAuthorizationController&, const outside::Error& e) override { errors.push_back(e); }
    };
    auto perform = [&](const std::shared_ptr<HZAuthorizationControllerDelegate>& delegate) {
        auto controller = HZAuthorizationController::make({HZAuthorizationSingleSignOnProvider(kIdentityProvider).createRequest()});
        controller->setDelegate(delegate);
        controller->performRequests();
        scheduler.runUntilIdle();
    };

    // An app built before the current behaviour gets an empty credential ...
    auto previous = HZApplicationCompatibility::setLookup([] {
        HZRunningApplicationRecord record;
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
    EXPECT_TRUE(session->errors[0].is(HZAuthorizationErrorDomain, 1003));
    EXPECT_TRUE(session->authorizations.empty());
    HZApplicationCompatibility::setLookup(previous);
}
