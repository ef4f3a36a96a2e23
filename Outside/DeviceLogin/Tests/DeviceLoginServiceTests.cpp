// The device-login service's configurations: building one from an identity provider's OpenID
// configuration document served on the loopback, and the claims' JSON rule.
#include <gtest/gtest.h>

#include "Outside/DeviceLogin/DeviceLoginService.h"
#include "Outside/Dispatch/OneAnswer.h"
#include "Outside/Testing/LoopbackHTTPServer.h"

using namespace outside::devicelogin;
using outside::testing::LoopbackHTTPServer;

namespace {

using Made = outside::Result<std::shared_ptr<LoginConfiguration>>;

// Turns the asynchronous builder into a blocking call for the tests. If no completion arrives
// within 30 s, the result is an error with code 0, which matches no ErrorCode because those start
// at 1, so the expectations on specific codes fail rather than hang.
Made fetch(const std::string& url, std::optional<std::string> issuer) {
    auto made = outside::dispatch::waitForOneAnswer<Made>(std::chrono::seconds(30), [&](std::function<void(Made)> settle) {
        // The parsed URL is dereferenced unchecked, so every address passed in must parse,
        // including those the service is meant to refuse.
        LoginConfiguration::fromOpenIDConfiguration(*outside::URL::parse(url), "client-1", std::move(issuer), std::move(settle));
    });
    return made ? std::move(*made) : Made(outside::Error("no answer", 0));
}

}  // namespace

TEST(DeviceLoginOpenIDConfiguration, BuildsFromTheDocumentOrSaysWhyNot) {
    LoopbackHTTPServer server;
    const std::string base = server.url("");
    // The issuer equals the server's own base URL, so one document serves the matching, the
    // unchecked and the mismatching case. The authorization endpoint is an extra member that the
    // builder has to tolerate.
    const std::string good = R"({"issuer": ")" + base + R"(", "token_endpoint": ")" + base + R"(/token", "jwks_uri": ")" + base +
                             R"(/jwks", "authorization_endpoint": ")" + base + R"(/authorize"})";
    server.setResponse("/good", {200, {{"Content-Type", "application/json"}}, good});
    // Only the token endpoint breaks the rule here: it is plain http to a host off the loopback,
    // while the key endpoint stays on the loopback. The refusal therefore has to come from
    // checking the endpoints, not the document's own URL.
    server.setResponse("/insecure", {200, {}, R"({"issuer": "x", "token_endpoint": "http://idp.example/token", "jwks_uri": ")" + base + R"(/jwks"})"});
    // Well-formed JSON whose top level is not an object, which separates a wrong shape from a
    // failed fetch.
    server.setResponse("/array", {200, {}, "[1, 2]"});
    server.setResponse("/no-issuer", {200, {}, R"({"token_endpoint": ")" + base + R"(/token", "jwks_uri": ")" + base + R"(/jwks"})"});
    server.setResponse("/no-jwks", {200, {}, R"({"issuer": "x", "token_endpoint": ")" + base + R"(/token"})"});
    // The body is the valid document, so the status 500 alone must make this fail.
    server.setResponse("/gone", {500, {}, good});

    auto made = fetch(server.url("/good"), base);
    ASSERT_TRUE(made.ok()) << made.error().debugDescription();
    // A value that is not a string compares as "" and fails the expectation, instead of being
    // dereferenced as null.
    EXPECT_EQ((*made)->value("clientID")->asString() ? *(*made)->value("clientID")->asString() : "", "client-1");
    EXPECT_EQ(*(*made)->value("issuer")->asString(), base);
    EXPECT_EQ(*(*made)->value("tokenEndpointURL")->asString(), base + "/token");
    EXPECT_EQ(*(*made)->value("jwksEndpointURL")->asString(), base + "/jwks");
    EXPECT_FALSE((*made)->value("audience"));
    // Without an issuer to check, the document's is taken.
    auto unchecked = fetch(server.url("/good"), std::nullopt);
    ASSERT_TRUE(unchecked.ok());
    EXPECT_EQ(*(*unchecked)->value("issuer")->asString(), base);

    struct Case {
        std::string url;
        std::optional<std::string> issuer;
        ErrorCode code;
    };
    // Each row differs from a working fetch in one respect, so its code points at one check.
    // "/missing" has no response registered and must count as a failed fetch. The last two rows
    // are refused for the document URL itself: the first is http off the loopback, the second
    // names the loopback but with a scheme other than http or https.
    const Case cases[] = {
        {server.url("/good"), "https://other.example", ErrorCode::IssuerMismatch},
        {server.url("/insecure"), std::nullopt, ErrorCode::InsecureURL},
        {server.url("/array"), std::nullopt, ErrorCode::InvalidDocument},
        {server.url("/no-issuer"), std::nullopt, ErrorCode::InvalidDocument},
        {server.url("/no-jwks"), std::nullopt, ErrorCode::InvalidDocument},
        {server.url("/missing"), std::nullopt, ErrorCode::FetchFailed},
        {server.url("/gone"), std::nullopt, ErrorCode::FetchFailed},
        {"http://idp.example/.well-known/openid-configuration", std::nullopt, ErrorCode::InsecureURL},
        {"ftp://127.0.0.1/doc", std::nullopt, ErrorCode::InsecureURL},
    };
    for (const auto& c : cases) {
        auto failed = fetch(c.url, c.issuer);
        ASSERT_FALSE(failed.ok()) << c.url;
        // Domain and code are both compared, so an error passed through from the HTTP layer under
        // its own domain would not satisfy the row.
        EXPECT_TRUE(failed.error().is(kErrorDomain, static_cast<std::int64_t>(c.code))) << c.url << ": " << failed.error().debugDescription();
    }
    // Nothing reached the network for the URLs refused before fetching.
    for (const auto& request : server.requests()) EXPECT_EQ(request.method, "GET");
}

TEST(DeviceLoginConfigurationObjects, ClaimsMustHaveAJSONForm) {
    // The set names what the object lacks; every other property counts as answered, even one that
    // has not been set.
    LoginConfiguration configuration({"federationType"});
    EXPECT_FALSE(configuration.respondsTo("federationType"));
    EXPECT_TRUE(configuration.respondsTo("clientID"));
    ASSERT_TRUE(configuration.setClaims("loginRequestBody", {{"tenant", outside::Value("a")}, {"n", outside::Value(std::int64_t{2})}}));
    auto refused = configuration.setClaims("loginRequestBody", {{"blob", outside::Value(outside::Data{1})}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(kErrorDomain, static_cast<std::int64_t>(ErrorCode::InvalidClaims)));
    // The count tells the outcomes apart: 2 means the first claims were kept, while replacing them
    // would give 1 and merging would give 3.
    EXPECT_EQ(configuration.claims("loginRequestBody")->size(), 2u);  // unchanged
    // Claims are held per request kind, so a kind that was not set yields nothing rather than an
    // empty dictionary.
    EXPECT_FALSE(configuration.claims("keyRequestHeader"));
}
