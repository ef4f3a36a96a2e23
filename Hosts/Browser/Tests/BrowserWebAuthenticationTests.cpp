// A page's public key credential requests as the browser hands them to the agent: the origin
// is the engine's, never the page's, the relying party identifier must fit it, a frame of
// another origin is refused, and the agent's answer (or refusal) becomes what the page hears.
#include <gtest/gtest.h>

#include "Hosts/Browser/BrowserWebAuthentication.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"

namespace {

using lumora::browser::BrowserWebAuthentication;
using lumora::browser::checkWebAuthenticationRequest;
using outside::Data;
using outside::Value;

// Runs a table through checkWebAuthenticationRequest, where an empty result means the request may
// go on. The two refusal names separate two causes: SecurityError when the relying party
// identifier does not fit the frame's host, NotAllowedError when the frame's origin may not ask at
// all.
TEST(WebAuthenticationRequestCheck, TheOriginMustBeSecureTheFrameTheTopPagesAndTheRelyingPartyWithinTheHost) {
    struct Case {
        const char* frame;
        const char* top;
        const char* rp;
        const char* refusal;  // nullptr: allowed
    };
    // Five rows are allowed, five fail on the identifier and three on the origin. The port plays
    // no part in the match: 8443 still fits "example.com". "hop.example.com" is a plain text
    // ending of "shop.example.com" but does not start at a dot, so it is refused. In the insecure
    // and the foreign frame rows the identifier equals the frame's own host, so the refusal there
    // can come from the origin alone.
    const Case cases[] = {
        {"https://shop.example.com", "https://shop.example.com", "shop.example.com", nullptr},
        {"https://shop.example.com", "https://shop.example.com", "example.com", nullptr},        // a registrable domain above
        {"https://shop.example.com:8443", "https://shop.example.com:8443", "example.com", nullptr},
        {"http://localhost:8123", "http://localhost:8123", "localhost", nullptr},               // loopback is a secure context
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123", "127.0.0.1", nullptr},
        {"https://shop.example.com", "https://shop.example.com", "other.example", "SecurityError"},
        {"https://shop.example.com", "https://shop.example.com", "com", "SecurityError"},        // a bare top-level name
        {"https://shop.example.com", "https://shop.example.com", "hop.example.com", "SecurityError"},
        {"https://shop.example.com", "https://shop.example.com", "", "SecurityError"},
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123", "localhost", "SecurityError"},       // another origin's identifier
        {"http://shop.example.com", "http://shop.example.com", "shop.example.com", "NotAllowedError"},  // not secure
        {"https://pay.example.net", "https://shop.example.com", "pay.example.net", "NotAllowedError"},  // a frame of another origin
        {"null", "https://shop.example.com", "shop.example.com", "NotAllowedError"},                    // an opaque origin
    };
    for (const auto& c : cases) {
        auto refusal = checkWebAuthenticationRequest(c.frame, c.top, c.rp);
        // The streamed text is evaluated only when the expectation fails, which is just when
        // refusal has a value, so reading its message is valid.
        if (!c.refusal) EXPECT_FALSE(refusal) << c.frame << " " << c.rp << ": " << refusal->message;
        else {
            ASSERT_TRUE(refusal) << c.frame << " " << c.rp;
            EXPECT_EQ(refusal->name, c.refusal) << c.frame << " " << c.rp;
        }
    }
}

// Plays both sides of the handler. post speaks for the page and agentAnswers for the agent;
// between them the request waits in asked and its completion in pending. This lets a test look at
// what the agent was given before any answer exists.
class WebAuthenticationHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        handler = BrowserWebAuthentication::make([this](std::shared_ptr<JWXCredentialRequestContext> context,
                                                        BrowserWebAuthentication::AgentCompletion completion) {
            // Each request that gets as far as the agent is recorded, so an empty list proves that
            // a refusal happened before that point.
            asked.push_back(context);
            // Holds the latest completion alone; another request replaces it.
            pending = std::move(completion);
        });
    }

    // What the page hears for a message from a frame of `origin`.
    std::optional<Value> post(Value body, std::string origin, bool mainFrame = true) {
        outside::webengine::ScriptMessage message;
        message.name = BrowserWebAuthentication::kHandlerName;
        message.body = std::move(body);
        // The origin goes into the frame information, where the engine reports it, and not into
        // the body, which the page writes.
        message.frameInfo.securityOrigin = std::move(origin);
        message.frameInfo.isMainFrame = mainFrame;
        handler->didReceiveScriptMessage(message, [this](outside::Result<Value> reply) {
            // Refusals also arrive as a successful Result: the page gets a dictionary whose "name"
            // is the error's name. A failed Result would mean that the handler broke this rule.
            ASSERT_TRUE(reply);
            answer = *reply;
        });
        scheduler.runUntilIdle();
        // Empty while the handler still waits for the agent. The member is not reset between
        // posts, so it holds the latest reply of the test.
        return answer;
    }
    // Gives the agent's answer: a credential, or null with an error. The scheduler then runs so
    // that the reply has reached answer when this returns.
    void agentAnswers(std::shared_ptr<JWXCredentialProtocol> credential, std::optional<outside::Error> error = std::nullopt) {
        ASSERT_TRUE(pending);
        pending(std::move(credential), std::move(error));
        scheduler.runUntilIdle();
    }
    // Gives an empty string when there is no answer, no dictionary, no such key or no text under
    // it, so a missing reply shows as a failed comparison and not as a null access.
    static std::string field(const std::optional<Value>& v, const char* name) {
        if (!v || !v->asDictionary()) return {};
        auto it = v->asDictionary()->find(name);
        return it != v->asDictionary()->end() && it->second.asString() ? *it->second.asString() : std::string();
    }
    // Builds a registration message. A null rp still sends an "rp" dictionary but without an id,
    // which makes the handler fall back to the host of the origin.
    static Value creation(const char* rp) {
        // Binary fields travel as base64url text; the test below expects the agent to get the
        // bytes 1, 2, 3 back.
        Value::Dictionary user{{"id", Value(outside::base64URLEncode(Data{1, 2, 3}))}, {"name", Value("carol")}};
        Value::Dictionary body{{"op", Value("create")},
                               {"challenge", Value(outside::base64URLEncode(Data(32, 7)))},
                               {"user", Value(std::move(user))},
                               {"pubKeyCredParams", Value(Value::Array{Value(Value::Dictionary{{"type", Value("public-key")}, {"alg", Value(-7)}})})},
                               // What a page may claim changes nothing.
                               {"origin", Value("https://evil.example")}};
        body["rp"] = rp ? Value(Value::Dictionary{{"id", Value(rp)}}) : Value(Value::Dictionary{});
        return Value(std::move(body));
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<BrowserWebAuthentication> handler;
    std::vector<std::shared_ptr<JWXCredentialRequestContext>> asked;
    BrowserWebAuthentication::AgentCompletion pending;
    std::optional<Value> answer;
};

// Follows one registration all the way: message in, request at the agent, credential back, reply
// to the page.
TEST_F(WebAuthenticationHandlerTest, ARegistrationGoesToTheAgentWithTheEnginesOriginAndItsCredentialReachesThePage) {
    post(creation(nullptr), "https://shop.example.com");
    ASSERT_EQ(asked.size(), 1u);
    // A reference into the recorded context. It stays valid after the agent has answered, since
    // asked keeps the context alive.
    const auto& options = asked[0]->platformKeyCredentialCreationOptions;
    ASSERT_TRUE(options);
    EXPECT_EQ(asked[0]->relyingPartyIdentifier, std::optional<std::string>("shop.example.com"));  // the origin's host by default
    EXPECT_EQ(options->origin, std::optional<std::string>("https://shop.example.com"));
    ASSERT_TRUE(options->clientDataJSON);
    auto clientData = outside::json::decode(std::string(options->clientDataJSON->begin(), options->clientDataJSON->end()));
    ASSERT_TRUE(clientData && clientData->asDictionary());
    // The body claimed a different origin, so finding the frame's own here shows that the claim
    // was ignored in the client data too, not just in the options.
    EXPECT_EQ(*clientData->asDictionary()->at("origin").asString(), "https://shop.example.com");
    EXPECT_EQ(*clientData->asDictionary()->at("type").asString(), "webauthn.create");
    // The challenge appears as base64url text of the same 32 bytes the page sent.
    EXPECT_EQ(*clientData->asDictionary()->at("challenge").asString(), outside::base64URLEncode(Data(32, 7)));
    EXPECT_EQ(options->userIdentifier, (Data{1, 2, 3}));
    EXPECT_FALSE(answer);  // nothing until the agent answers

    // Short made-up bytes are enough, as the test asks just that each field comes out in the reply
    // as base64url.
    auto registration = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
    registration->credentialID = Data{9, 9};
    registration->attestationObject = Data{0xa3};
    // The credential carries the very bytes from the request, so the comparison at the end shows
    // that the page hears the client data unchanged.
    registration->rawClientDataJSON = *options->clientDataJSON;
    agentAnswers(registration);
    EXPECT_EQ(field(answer, "kind"), "create");
    EXPECT_EQ(field(answer, "id"), outside::base64URLEncode(Data{9, 9}));
    EXPECT_EQ(field(answer, "attestationObject"), outside::base64URLEncode(Data{0xa3}));
    EXPECT_EQ(field(answer, "clientDataJSON"), outside::base64URLEncode(*options->clientDataJSON));
}

TEST_F(WebAuthenticationHandlerTest, ASignInCarriesTheEnginesOriginAndACancelIsNotAllowed) {
    // The identifier is the parent domain of the host that asks. The request must keep it as
    // given, while the origin still names the full host.
    Value::Dictionary body{{"op", Value("get")}, {"challenge", Value(outside::base64URLEncode(Data(32, 5)))}, {"rpId", Value("example.com")}};
    post(Value(body), "https://shop.example.com");
    ASSERT_EQ(asked.size(), 1u);
    const auto& options = asked[0]->platformKeyCredentialAssertionOptions;
    ASSERT_TRUE(options);
    EXPECT_EQ(options->relyingPartyIdentifier, "example.com");
    EXPECT_EQ(options->origin, std::optional<std::string>("https://shop.example.com"));
    // A cancel has no credential, just an error with the cancel code, which the page must hear
    // under the name NotAllowedError.
    agentAnswers(nullptr, JWXMakeAuthorizationError(JWXAuthorizationErrorCode::userCanceled, "The user canceled."));
    EXPECT_EQ(field(answer, "name"), "NotAllowedError");
}

// The table shows when security key options are added to the platform ones: the list is not empty,
// and each credential in it names transports from usb, nfc and ble alone. One credential with
// unknown transports, one that lists "internal", or an empty list leaves the platform options by
// themselves.
TEST_F(WebAuthenticationHandlerTest, ASignInWithACredentialOfASecurityKeyAsksTheSecurityKeyPanesToo) {
    using Transports = std::optional<std::vector<std::string>>;
    const auto descriptor = [](std::uint8_t id, Transports transports) {
        Value::Dictionary d{{"type", Value("public-key")}, {"id", Value(outside::base64URLEncode(Data{id}))}};
        // Without a value the "transports" key is left out entirely, which is how a page says that
        // it does not know them.
        if (transports) {
            Value::Array named;
            for (const auto& t : *transports) named.emplace_back(t);
            d["transports"] = Value(std::move(named));
        }
        return Value(std::move(d));
    };
    struct Case {
        const char* name;
        std::vector<Transports> allowed;
        bool securityKey;
    } cases[] = {
        {"keys over USB, NFC and Bluetooth", {Transports({"usb"}), Transports({"nfc", "ble"})}, true},
        {"a key and a credential of unknown transports", {Transports({"usb"}), std::nullopt}, false},
        {"a key that may be this device's", {Transports({"nfc", "internal"})}, false},
        {"platform passkeys", {Transports({"internal", "hybrid"})}, false},
        {"any credential", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the count of one and asked[0] tied to the current case. The request of the case
        // before stays unanswered.
        asked.clear();
        Value::Dictionary body{{"op", Value("get")}, {"challenge", Value(outside::base64URLEncode(Data(32, 5)))}};
        Value::Array allowed;
        // The index doubles as a one-byte credential id, so the credentials of one case differ: 0
        // for the first, 1 for the second.
        for (std::size_t i = 0; i < c.allowed.size(); ++i) allowed.push_back(descriptor(static_cast<std::uint8_t>(i), c.allowed[i]));
        // An empty list is not sent at all, so the "any credential" case has no allowCredentials
        // key, and the options are expected to hold no list either.
        if (!allowed.empty()) body["allowCredentials"] = Value(std::move(allowed));
        post(Value(body), "https://shop.example.com");
        ASSERT_EQ(asked.size(), 1u);
        const auto& platform = asked[0]->platformKeyCredentialAssertionOptions;
        ASSERT_TRUE(platform);
        // requestTypes is a set of bits. The security key bit and the presence of its options must
        // agree, so both are compared with the same expected value.
        EXPECT_EQ((asked[0]->requestTypes & JWXCredentialRequestContext::kSecurityKeyAssertion) != 0, c.securityKey);
        ASSERT_EQ(asked[0]->securityKeyCredentialAssertionOptions != nullptr, c.securityKey);
        // Checks both sets of options in the same way; the second pointer is null when no security
        // key is asked for and is then skipped.
        for (const auto& options : {platform, asked[0]->securityKeyCredentialAssertionOptions}) {
            if (!options) continue;
            EXPECT_EQ(options->origin, std::optional<std::string>("https://shop.example.com"));
            // Both sets must carry identical client data, so the answer refers to the same
            // challenge and origin whichever kind of authenticator gives it.
            EXPECT_EQ(options->clientDataJSON, platform->clientDataJSON);
            // Has to stop the test on a mismatch, because the next line reads through the
            // optional.
            ASSERT_EQ(options->allowedCredentials.has_value(), !c.allowed.empty());
            // Compares by position, so the order of the credentials must survive, and unknown
            // transports must stay unknown and not turn into an empty list.
            for (std::size_t i = 0; i < c.allowed.size(); ++i) EXPECT_EQ((*options->allowedCredentials)[i]->transports(), c.allowed[i]);
        }
        if (c.securityKey) EXPECT_EQ(asked[0]->securityKeyCredentialAssertionOptions->kind, JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey);
    }
}

// Each reply is read straight after post, without agentAnswers, because the handler itself must
// refuse these requests.
TEST_F(WebAuthenticationHandlerTest, RequestsTheOriginMayNotMakeNeverReachTheAgent) {
    EXPECT_EQ(field(post(creation("other.example"), "https://shop.example.com"), "name"), "SecurityError");
    // The identifier is left to its default here and below, so the refusal rests on the frame or
    // the scheme and not on a name that does not fit.
    EXPECT_EQ(field(post(creation(nullptr), "https://pay.example.net", /*mainFrame=*/false), "name"), "NotAllowedError");
    EXPECT_EQ(field(post(creation(nullptr), "http://shop.example.com"), "name"), "NotAllowedError");
    // The origin would be accepted here; what stops the request is that it has no challenge.
    Value::Dictionary noChallenge{{"op", Value("get")}};
    EXPECT_EQ(field(post(Value(noChallenge), "https://shop.example.com"), "name"), "NotAllowedError");
    // One check at the end covers all four posts, since asked is not cleared between them.
    EXPECT_TRUE(asked.empty());
}

}  // namespace

namespace {

// The page hears that a platform authenticator is there only while the agent is.
TEST(WebAuthenticationAvailability, FollowsWhetherTheAgentIsThere) {
    outside::dispatch::TestScheduler scheduler;
    for (bool there : {true, false}) {
        // The third function is what the handler asks about the agent's presence. It captures
        // there by value, so each round has a fixed answer.
        auto handler = BrowserWebAuthentication::make([](auto, auto) {}, [] {}, [there] { return there; });
        outside::webengine::ScriptMessage message;
        message.body = Value(Value::Dictionary{{"op", Value("available")}});
        message.frameInfo.securityOrigin = "https://shop.example.com";
        message.frameInfo.isMainFrame = true;
        // Empty until the handler replies. With a plain bool starting at false, the round without
        // an agent would pass even if no reply came.
        std::optional<bool> available;
        handler->didReceiveScriptMessage(message, [&](outside::Result<Value> reply) {
            ASSERT_TRUE(reply && reply->asDictionary());
            available = reply->asDictionary()->at("available").asBool();
        });
        scheduler.runUntilIdle();
        EXPECT_EQ(available, std::optional<bool>(there));
    }
}

}  // namespace
