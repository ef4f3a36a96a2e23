// The request context and credentials as they cross to and from the agent, and the proxy's
// handling of answers: every call completes once, with the credential or an error.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentConnection.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentProxy.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"

using outside::Data;
using outside::Value;

namespace {

std::shared_ptr<JWXCredentialRequestContext> sampleContext() {
    auto context = std::make_shared<JWXCredentialRequestContext>(JWXCredentialRequestContext::kPlatformAssertion |
                                                                 JWXCredentialRequestContext::kPassword);
    context->relyingPartyIdentifier = "example.com";
    auto assertion = JWXPublicKeyCredentialAssertionOptions::withChallenge(
        JWXPublicKeyCredentialAssertionOptions::kKindPlatform, "example.com", Data{1, 2, 3}, "required",
        JWXPublicKeyCredentialDescriptorList{std::make_shared<JWXPublicKeyCredentialDescriptor>(Data{9}, std::vector<std::string>{"usb"})});
    assertion->extensions->prf = JWXPublicKeyCredentialAssertionExtensionInputs::PRF{
        JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues{Data{}, Data{7}},
        std::map<Data, JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues>{{Data{9}, {Data{5}, std::nullopt}}}};
    assertion->extensions->largeBlob = JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob{
        JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Write{Data{4, 4}}};
    assertion->setShouldHideHybrid(true);
    assertion->clientDataHash = Data(32, 0x3C);
    context->platformKeyCredentialAssertionOptions = assertion;
    context->proxiedClaims.bundleIdentifier = "com.example.app";
    context->proxiedClaims.associatedDomains = std::vector<std::string>{"example.com"};
    context->proxySheetNoCredentialsErrorTitleOverride = "No keys";
    context->requestStyle = 2;
    context->requestOptions = 1;
    return context;
}

// A transport that answers every invocation with a scripted reply.
class ScriptedTransport : public JWXAgentTransport {
public:
    std::function<outside::Result<Value::Array>(std::string_view, const Value::Array&)> answer;
    std::vector<std::string> selectors;
    void invoke(std::string_view selector, Value::Array arguments, Reply reply) override {
        selectors.emplace_back(selector);
        if (reply) reply(answer(selector, arguments));
    }
};

}  // namespace

TEST(RequestContextArchive, RoundTripsEveryFieldTheAgentReads) {
    const auto context = sampleContext();
    auto bytes = outside::KeyedArchiver::archivedData(*context);
    ASSERT_TRUE(bytes.ok());
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialRequestContext>(
        *bytes, JWXCredentialRequestContext::allowedClasses());
    ASSERT_TRUE(back.ok()) << back.error().debugDescription();
    const auto& c = **back;
    EXPECT_EQ(c.requestTypes, 9u);
    EXPECT_EQ(c.relyingPartyIdentifier, "example.com");
    ASSERT_TRUE(c.platformKeyCredentialAssertionOptions);
    const auto& o = *c.platformKeyCredentialAssertionOptions;
    EXPECT_EQ(o.challenge, (Data{1, 2, 3}));
    EXPECT_EQ(o.clientDataHash, Data(32, 0x3C));
    EXPECT_EQ(o.userVerificationPreference, "required");
    EXPECT_TRUE(o.shouldHideHybrid);
    ASSERT_TRUE(o.allowedCredentials && o.allowedCredentials->size() == 1);
    EXPECT_EQ((*o.allowedCredentials)[0]->transports(), (std::vector<std::string>{"usb"}));
    ASSERT_TRUE(o.extensions);
    EXPECT_EQ(o.extensions->prf, context->platformKeyCredentialAssertionOptions->extensions->prf);
    EXPECT_EQ(o.extensions->largeBlob, context->platformKeyCredentialAssertionOptions->extensions->largeBlob);
    EXPECT_EQ(c.proxiedClaims, context->proxiedClaims);
    EXPECT_EQ(c.proxySheetNoCredentialsErrorTitleOverride, "No keys");
    EXPECT_EQ(c.requestStyle, 2);
    EXPECT_EQ(c.requestOptions, 1u);
    EXPECT_FALSE(c.testOptions);
}

TEST(RequestContextArchive, RefusesAnotherClassWhereOptionsBelong) {
    // A forged context whose assertion options slot holds a password credential.
    struct Forged : outside::SecureCoding {
        std::string_view archiveClassName() const override { return JWXCredentialRequestContext::kClassName; }
        void encodeWithCoder(outside::KeyedArchiver& coder) const override {
            coder.encodeValue("requestTypes", Value(std::uint64_t{8}));
            coder.encodeObject("platformKeyCredentialAssertionOptions", std::make_shared<JWXPasswordCredential>("a", "b"));
        }
    };
    auto bytes = outside::KeyedArchiver::archivedData(Forged{});
    ASSERT_TRUE(bytes.ok());
    auto refused = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialRequestContext>(
        *bytes, JWXCredentialRequestContext::allowedClasses());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().domain, outside::kKeyedArchiveErrorDomain);
}

// A password an extension handed over keeps its service record, site, date and provider through
// the archive; a plain one comes back plain.
TEST(CredentialArchive, AnExtensionsPasswordKeepsWhatNamesItsProvider) {
    JWXPasswordCredential::ExternalProvider external{2, "com.example.app", "app.example", 12.5, "com.example.vault", std::nullopt};
    for (const auto& original : {JWXPasswordCredential("ann", "pw", external), JWXPasswordCredential("ann", "pw")}) {
        auto bytes = outside::KeyedArchiver::archivedData(original);
        ASSERT_TRUE(bytes.ok());
        auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXPasswordCredential>(*bytes, JWXCredentialProtocol::allowedClasses());
        ASSERT_TRUE(back.ok());
        EXPECT_EQ((*back)->user(), "ann");
        EXPECT_EQ((*back)->password(), "pw");
        EXPECT_EQ((*back)->externalProvider(), original.externalProvider());
    }
}

TEST(CredentialArchive, PasswordDescriptionsNeverShowTheSecret) {
    const JWXPasswordCredential credential("alice", "hunter2");
    EXPECT_EQ(credential.description().find("hunter2"), std::string::npos);
    EXPECT_EQ(credential.description().find("alice"), std::string::npos);
}

TEST(AgentProxy, DeliversTheAgentsCredentialOrAnError) {
    auto registration = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
    registration->relyingPartyIdentifier = "example.com";
    registration->credentialID = {1};
    registration->attestationObject = {2};
    auto archive = *outside::KeyedArchiver::archivedData(*registration);
    auto notACredential = *outside::KeyedArchiver::archivedData(*sampleContext());

    struct Case {
        const char* name;
        outside::Result<Value::Array> reply;
        std::optional<std::int64_t> expectedErrorCode;
    };
    const Case cases[] = {
        {"a credential", Value::Array{Value(archive)}, std::nullopt},
        {"the agent's error passes through",
         JWXMakeAuthorizationError(JWXAuthorizationErrorCode::userCanceled, "Canceled"), 2},
        {"no arguments", Value::Array{}, 14},
        {"an argument that is no archive", Value::Array{Value("text")}, 14},
        {"an archive of another class", Value::Array{Value(notACredential)}, 14},
        {"damaged archive", Value::Array{Value(Data{0xA1, 0x01})}, 14},
    };
    for (const auto& c : cases) {
        auto transport = std::make_shared<ScriptedTransport>();
        transport->answer = [&](std::string_view, const Value::Array&) { return c.reply; };
        JWXAgentProxy proxy(transport);
        int calls = 0;
        std::shared_ptr<JWXCredentialProtocol> credential;
        std::optional<outside::Error> error;
        proxy.performSilentAuthorizationRequestsForContext(*sampleContext(), [&](auto cred, auto err) {
            ++calls;
            credential = cred;
            error = err;
        });
        EXPECT_EQ(calls, 1) << c.name;
        if (!c.expectedErrorCode) {
            ASSERT_TRUE(credential) << c.name;
            EXPECT_EQ(credential->description(), registration->description());
        } else {
            EXPECT_FALSE(credential) << c.name;
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(error->domain, JWXAuthorizationErrorDomain) << c.name;
            EXPECT_EQ(error->code, *c.expectedErrorCode) << c.name;
        }
    }
}

// The view service's pick tells the agent which choice the person took (its archive, which
// the agent matches against the choices it offered) and hands on the person's authentication.
TEST(AgentProxy, APickCarriesTheChoiceAndTheAuthentication) {
    JWXPlatformPublicKeyCredentialLoginChoice::Fields fields;
    fields.relyingPartyIdentifier = "example.com";
    fields.userVisibleName = "alice";
    auto choice = std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(fields);
    auto authenticated = std::make_shared<JWXLocalAuthenticationContext>(Data{9, 8, 7});
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        std::shared_ptr<JWXLocalAuthenticationContext> authenticated;
    };
    for (const auto& c : {Case{"both", choice, authenticated}, Case{"neither", nullptr, nullptr}}) {
        SCOPED_TRACE(c.name);
        auto transport = std::make_shared<ScriptedTransport>();
        Value::Array sent;
        transport->answer = [&](std::string_view, const Value::Array& arguments) -> outside::Result<Value::Array> {
            sent = arguments;
            return JWXMakeAuthorizationError(JWXAuthorizationErrorCode::userCanceled, "Canceled");
        };
        auto previous = JWXAgentTransport::setDefaultFactory([transport] { return transport; });
        JWXAgentProxy proxy(JWXListenerEndpoint{"hzag.request"}, outside::log::Activity("test"), [] {});
        JWXAgentTransport::setDefaultFactory(previous);
        proxy.userSelectedLoginChoice(c.choice, c.authenticated, [](auto, auto) {});
        EXPECT_EQ(transport->selectors, std::vector<std::string>{std::string(JWXAgentSelector::userSelectedLoginChoice)});
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent[1].asBool(), std::optional<bool>(c.authenticated != nullptr));
        if (!c.choice) {
            EXPECT_TRUE(sent[2].isNull());
            EXPECT_TRUE(sent[3].isNull());
            continue;
        }
        ASSERT_TRUE(sent[2].asData());
        auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXPlatformPublicKeyCredentialLoginChoice>(
            *sent[2].asData(), {JWXPlatformPublicKeyCredentialLoginChoice::kClassName});
        ASSERT_TRUE(back.ok());
        EXPECT_EQ((*back)->userVisibleName(), "alice");
        EXPECT_EQ((*back)->relyingPartyIdentifier(), std::optional<std::string>("example.com"));
        ASSERT_TRUE(sent[3].asData());
        EXPECT_EQ(*sent[3].asData(), (Data{9, 8, 7}));
    }
}

TEST(AgentProxy, WithoutAnAgentEveryCallFailsAsUnavailable) {
    // A private socket directory and an empty registry: nothing listens, nothing can be started.
    outside::testing::TemporaryDirectory dir;
    ::setenv("LUMORA_IPC_DIR", (dir / "sockets").c_str(), 1);
    ::setenv("LUMORA_IPC_REGISTRY", (dir / "registry").c_str(), 1);
    // The build tree registers the real agent under the agent's name, so the connection asks
    // for a name nobody registered.
    auto previous = JWXAgentTransport::setDefaultFactory(
        [] { return std::make_shared<JWXAgentConnection>("com.zantic.Pinhallow.Keyminder.Unregistered"); });
    {
        outside::dispatch::TestScheduler scheduler;
        JWXAgentProxy proxy;
        std::optional<outside::Error> error;
        bool answered = false;
        proxy.performAuthorizationRequestsForContext(*sampleContext(), [&](auto endpoint, auto err) {
            EXPECT_FALSE(endpoint);
            error = err;
            answered = true;
        });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answered; }, std::chrono::seconds(20)));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(JWXAuthorizationErrorDomain, 1)) << error->debugDescription();
        EXPECT_EQ(error->localizedDescription(), "The authentication agent is not available.");
        EXPECT_TRUE(error->underlyingError());
    }
    JWXAgentTransport::setDefaultFactory(previous);
    ::unsetenv("LUMORA_IPC_DIR");
    ::unsetenv("LUMORA_IPC_REGISTRY");
}

// The device check waits for the agent's answer, but never longer than its bound: an agent
// that does not answer counts as "not configured", and its late answer harms nothing.
TEST(AgentProxy, DeviceConfiguredIsTheAgentsAnswerOrFalseWhenItDoesNotComeInTime) {
    auto transport = std::make_shared<ScriptedTransport>();
    JWXAgentProxy proxy(transport);
    struct Case {
        outside::Result<Value::Array> reply;
        bool configured;
    };
    const std::vector<Case> cases{{Value::Array{Value(true)}, true},
                                  {Value::Array{Value(false)}, false},
                                  {Value::Array{}, false},
                                  {outside::Error("test", 1), false}};
    for (const auto& c : cases) {
        transport->answer = [&](std::string_view, const Value::Array&) { return c.reply; };
        EXPECT_EQ(proxy.isDeviceConfiguredForPasskeysWithTestOptions(nullptr), c.configured);
    }

    // An agent that holds the request: the reply is kept and sent only after the call gave up.
    class SilentTransport : public JWXAgentTransport {
    public:
        void invoke(std::string_view, Value::Array, Reply reply) override { held = std::move(reply); }
        Reply held;
    };
    auto silent = std::make_shared<SilentTransport>();
    JWXAgentProxy waiting(silent);
    EXPECT_FALSE(waiting.isDeviceConfiguredForPasskeysWithTestOptions(nullptr, std::chrono::milliseconds(0)));
    ASSERT_TRUE(silent->held);
    silent->held(Value::Array{Value(true)});
}

TEST(TestOptions, TestModeExistsOnlyInInternalBuilds) {
    const bool internal = LUMORA_INTERNAL_BUILD != 0;
    EXPECT_EQ(JWXCredentialRequestTestOptions::setProcessRunsInTestMode(true), internal);
    EXPECT_EQ(JWXCredentialRequestTestOptions::processRunsInTestMode(), internal);
    JWXCredentialRequestTestOptions::setProcessRunsInTestMode(false);
    EXPECT_FALSE(JWXCredentialRequestTestOptions::processRunsInTestMode());

    JWXCredentialRequestTestOptions options;
    options.localAuthenticationResult = JWXCredentialRequestTestOptions::LocalAuthenticationResult::success;
    options.biometryType = 0;
    auto bytes = outside::KeyedArchiver::archivedData(options);
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialRequestTestOptions>(
        *bytes, {JWXCredentialRequestTestOptions::kClassName});
    ASSERT_TRUE(back.ok());
    EXPECT_EQ((*back)->localAuthenticationResult, options.localAuthenticationResult);
    EXPECT_EQ((*back)->biometryType, 0);
}
