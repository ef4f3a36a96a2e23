// The device-login wrappers: forwarding, the guards of properties and operations an older
// service lacks, and saving configurations with their Kerberos mappings.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZAuthorizationProviderExtensionLoginManager.h"
#include "Outside/Dispatch/OneAnswer.h"
#include "Outside/Testing/LoopbackHTTPServer.h"

using namespace outside::devicelogin;
using outside::singlesignon::AuthorizationRequest;
using outside::singlesignon::AuthorizationResult;
using outside::Value;

namespace {

std::shared_ptr<KerberosMapping> mapping(const char* realm) {
    auto m = std::make_shared<KerberosMapping>();
    m->setValue("realmKeyName", Value(realm));
    return m;
}

// A service that keeps what it is given and lacks what the test names.
class Manager : public LoginManager {
public:
    explicit Manager(std::set<std::string, std::less<>> lacking = {}) : lacking(std::move(lacking)) {}
    std::set<std::string, std::less<>> lacking;
    std::shared_ptr<LoginConfiguration> current = std::make_shared<LoginConfiguration>();
    std::vector<std::vector<std::string>> savedRealms;
    std::vector<std::string> calls;

    bool respondsTo(std::string_view op) const override { return lacking.find(op) == lacking.end(); }
    bool isDeviceRegistered() const override { return true; }
    bool isUserRegistered() const override { return false; }
    std::optional<Value> registrationToken() const override { return Value("token"); }
    std::optional<Value> extensionData() const override { return std::nullopt; }
    std::int32_t authenticationMethod() const override { return -3; }
    std::optional<std::string> loginUserName() const override { return name; }
    void setLoginUserName(std::optional<std::string> n) override { name = std::move(n); }
    std::optional<Value> ssoTokens() const override { return std::nullopt; }
    void setSsoTokens(std::optional<Value>) override {}
    std::shared_ptr<UserLoginConfiguration> userLoginConfiguration() const override { return std::make_shared<UserLoginConfiguration>(); }
    outside::Status saveUserLoginConfiguration(const std::shared_ptr<UserLoginConfiguration>&) override { return {}; }
    std::shared_ptr<LoginConfiguration> loginConfiguration() const override { return current; }
    outside::Status saveLoginConfiguration(const std::shared_ptr<LoginConfiguration>& configuration) override {
        std::vector<std::string> realms;
        for (const auto& m : configuration->kerberosTicketMappings()) realms.push_back(*m->value("realmKeyName")->asString());
        savedRealms.push_back(realms);
        return {};
    }
    void saveCertificate(const Value&, std::int64_t) override {}
    std::optional<Value> copyKeyForKeyType(std::int64_t) override { return std::nullopt; }
    std::optional<Value> copyIdentityForKeyType(std::int64_t) override { return std::nullopt; }
    std::optional<Value> beginKeyRotationForKeyType(std::int64_t) override { return std::nullopt; }
    void completeKeyRotationForKeyType(std::int64_t) override {}
    void userNeedsReauthenticationWithCompletion(std::function<void(std::optional<outside::Error>)> completion) override {
        calls.push_back("reauthenticate with completion");
        completion(outside::Error("service", 5));
    }
    void userNeedsReauthentication() override { calls.push_back("reauthenticate"); }
    void deviceRegistrationsNeedsRepair() override {}
    void userRegistrationsNeedsRepair() override {}
    void resetKeys() override {}
    void resetDeviceKeys() override { calls.push_back("resetDeviceKeys"); }
    void resetUserIroncellKey() override {}
    void decryptionKeysNeedRepair() override {}
    void presentRegistrationViewControllerWithCompletion(std::function<void(bool, std::optional<outside::Error>)> completion) override {
        completion(false, outside::Error("service", 9));
    }
    void attestKey(std::int64_t, const outside::Data& clientData, AttestCompletion completion) override {
        completion({Value(clientData)}, std::nullopt);
    }
    void attestPendingKey(std::int64_t, const outside::Data&, AttestCompletion completion) override {
        completion({}, outside::Error("service", 7));
    }
    void invalidate() override {}

private:
    std::optional<std::string> name;
};

}  // namespace

TEST(DeviceLoginConfiguration, ForwardsAndGuards) {
    auto configuration = HZAuthorizationProviderExtensionLoginConfiguration::initWithClientID(
        "client", "https://idp.example", *outside::URL::parse("https://idp.example/token"), *outside::URL::parse("https://idp.example/jwks"), "aud");
    EXPECT_EQ(configuration->clientID(), "client");
    EXPECT_EQ(configuration->issuer(), "https://idp.example");
    EXPECT_EQ(configuration->tokenEndpointURL()->absoluteString(), "https://idp.example/token");
    EXPECT_EQ(configuration->jwksEndpointURL()->absoluteString(), "https://idp.example/jwks");
    EXPECT_EQ(configuration->audience(), "aud");

    configuration->setFallbackFederationType(2);
    EXPECT_EQ(configuration->fallbackFederationType(), 2);
    EXPECT_EQ(configuration->federationType(), 0);
    configuration->setHpkePreSharedKey(outside::Data{1, 2});
    EXPECT_EQ(configuration->loginConfiguration()->value("hpkePSK")->asData()->size(), 2u);  // the service's own spelling

    // A service without federation: guarded properties answer nothing and take nothing.
    auto older = std::make_shared<LoginConfiguration>(std::set<std::string, std::less<>>{"federationType", "federationMexURL"});
    older->setValue("clientID", Value("client"));
    HZAuthorizationProviderExtensionLoginConfiguration wrapped(older);
    wrapped.setFederationType(3);
    wrapped.setFederationMEXURL(outside::URL::parse("https://mex.example/"));
    EXPECT_EQ(wrapped.federationType(), 0);
    EXPECT_FALSE(wrapped.federationMEXURL());
    EXPECT_FALSE(older->value("federationType"));
    EXPECT_EQ(wrapped.clientID(), "client");

    EXPECT_TRUE(wrapped.setCustomLoginRequestBodyClaims({{"tenant", Value("a")}}).ok());
    EXPECT_EQ(older->claims("loginRequestBody")->at("tenant").asString() ? *older->claims("loginRequestBody")->at("tenant").asString() : "", "a");
    EXPECT_FALSE(wrapped.setCustomLoginRequestBodyClaims({{"blob", Value(outside::Data{1})}}).ok());

}

// The key set's trusted roots are a list of certificates: empty when none are stored, in the
// stored order, without anything stored there that is not certificate data.
TEST(DeviceLoginConfiguration, TrustedRootCertificatesAreAList) {
    auto configuration = HZAuthorizationProviderExtensionLoginConfiguration::initWithClientID(
        "client", "https://idp.example", *outside::URL::parse("https://idp.example/token"), *outside::URL::parse("https://idp.example/jwks"), "aud");
    EXPECT_TRUE(configuration->jwksTrustedRootCertificates().empty());
    const std::vector<outside::Data> roots{{0x30, 0x01}, {0x30, 0x02}};
    configuration->setJwksTrustedRootCertificates(roots);
    EXPECT_EQ(configuration->jwksTrustedRootCertificates(), roots);
    configuration->loginConfiguration()->setValue("jwksTrustedRootCertificates",
                                                  Value(Value::Array{Value(outside::Data{0x30, 0x03}), Value("not a certificate")}));
    EXPECT_EQ(configuration->jwksTrustedRootCertificates(), (std::vector<outside::Data>{{0x30, 0x03}}));
    configuration->setJwksTrustedRootCertificates({});
    EXPECT_TRUE(configuration->jwksTrustedRootCertificates().empty());
    EXPECT_FALSE(configuration->loginConfiguration()->value("jwksTrustedRootCertificates"));
}

TEST(DeviceLoginConfiguration, FromTheIdentityProvidersOpenIDDocument) {
    outside::testing::LoopbackHTTPServer server;
    const std::string issuer = server.url("");
    server.setResponse("/.well-known/openid-configuration",
                       {200, {}, R"({"issuer": ")" + issuer + R"(", "token_endpoint": ")" + issuer + R"(/token", "jwks_uri": ")" + issuer + R"(/keys"})"});
    using Answer = std::pair<std::shared_ptr<HZAuthorizationProviderExtensionLoginConfiguration>, std::optional<outside::Error>>;
    const auto ask = [&](const std::optional<std::string>& expectedIssuer) {
        auto answer = outside::dispatch::waitForOneAnswer<Answer>(std::chrono::seconds(30), [&](std::function<void(Answer)> settle) {
            HZAuthorizationProviderExtensionLoginConfiguration::configurationWithOpenIDConfigurationURL(
                *outside::URL::parse(server.url("/.well-known/openid-configuration")), "client", expectedIssuer,
                [settle](auto made, auto error) { settle({std::move(made), std::move(error)}); });
        });
        return answer.value_or(Answer{nullptr, outside::Error("no answer", 0)});
    };
    auto [made, error] = ask(issuer);
    ASSERT_TRUE(made) << (error ? error->debugDescription() : "");
    EXPECT_FALSE(error);
    EXPECT_EQ(made->clientID(), "client");
    EXPECT_EQ(made->issuer(), issuer);
    EXPECT_EQ(made->tokenEndpointURL()->absoluteString(), issuer + "/token");
    EXPECT_EQ(made->jwksEndpointURL()->absoluteString(), issuer + "/keys");
    EXPECT_TRUE(made->kerberosTicketMappings().empty());
    // The service's error reaches the caller as it is, with no configuration.
    auto [none, mismatch] = ask("https://another.example");
    EXPECT_FALSE(none);
    ASSERT_TRUE(mismatch);
    EXPECT_TRUE(mismatch->is(outside::devicelogin::kErrorDomain, static_cast<std::int64_t>(outside::devicelogin::ErrorCode::IssuerMismatch)));
}

TEST(DeviceLoginManager, SavesTheWrappersMappingsInOrder) {
    auto manager = std::make_shared<Manager>();
    manager->current->setKerberosTicketMappings({mapping("A"), mapping("B"), mapping("C")});
    HZAuthorizationProviderExtensionLoginManager wrapper(manager);

    auto first = wrapper.loginConfiguration();
    auto second = wrapper.loginConfiguration();
    EXPECT_NE(first, second);
    ASSERT_EQ(first->kerberosTicketMappings().size(), 3u);
    EXPECT_EQ(first->kerberosTicketMappings()[1]->realmKeyName(), "B");

    first->setKerberosTicketMappings({first->kerberosTicketMappings()[2], std::make_shared<HZAuthorizationProviderExtensionKerberosMapping>(mapping("D"))});
    EXPECT_EQ(second->kerberosTicketMappings().size(), 3u);
    EXPECT_EQ(manager->current->kerberosTicketMappings().size(), 3u);  // not before saving
    ASSERT_TRUE(wrapper.saveLoginConfiguration(*first).ok());
    EXPECT_EQ(manager->savedRealms, (std::vector<std::vector<std::string>>{{"C", "D"}}));
    EXPECT_EQ(wrapper.loginConfiguration()->kerberosTicketMappings().size(), 2u);
}

TEST(DeviceLoginManager, GuardedOperationsFallBack) {
    auto full = std::make_shared<Manager>();
    auto older = std::make_shared<Manager>(std::set<std::string, std::less<>>{
        "authenticationMethod", "userNeedsReauthenticationWithCompletion", "resetDeviceKeys", "attestKey", "attestPendingKey"});
    HZAuthorizationProviderExtensionLoginManager fullWrapper(full), olderWrapper(older);

    EXPECT_EQ(fullWrapper.authenticationMethod(), -3);
    EXPECT_EQ(olderWrapper.authenticationMethod(), 0);

    std::vector<std::optional<outside::Error>> answers;
    fullWrapper.userNeedsReauthenticationWithCompletion([&](auto e) { answers.push_back(e); });
    olderWrapper.userNeedsReauthenticationWithCompletion([&](auto e) { answers.push_back(e); });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0]);
    EXPECT_FALSE(answers[1]);
    EXPECT_EQ(older->calls, std::vector<std::string>{"reauthenticate"});

    olderWrapper.resetDeviceKeys();
    fullWrapper.resetDeviceKeys();
    EXPECT_EQ(full->calls.back(), "resetDeviceKeys");
    EXPECT_EQ(older->calls.size(), 1u);

    auto attested = fullWrapper.attestKey(1, outside::Data{9});
    ASSERT_TRUE(attested.ok());
    EXPECT_EQ(attested->size(), 1u);
    auto pending = fullWrapper.attestPendingKey(1, outside::Data{9});
    ASSERT_FALSE(pending.ok());
    EXPECT_EQ(pending.error().code, 7);
    auto none = olderWrapper.attestKey(1, outside::Data{9});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());

    std::optional<outside::Error> presented;
    fullWrapper.presentRegistrationViewControllerWithCompletion([&](auto e) { presented = e; });
    ASSERT_TRUE(presented);
    EXPECT_EQ(presented->code, 9);
}

TEST(DeviceLoginManager, WaitingFormsWaitForTheAnswerAndFailWhenTheServiceLetsGoOfIt) {
    // One service throws its completion away; the other answers from another thread, later.
    struct Service : Manager {
        std::thread answering;
        void attestKey(std::int64_t, const outside::Data&, AttestCompletion) override {}
        void attestPendingKey(std::int64_t, const outside::Data&, AttestCompletion completion) override {
            answering = std::thread([completion = std::move(completion)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                completion({Value("late")}, std::nullopt);
            });
        }
    };
    auto service = std::make_shared<Service>();
    HZAuthorizationProviderExtensionLoginManager wrapper(service);
    auto dropped = wrapper.attestKey(1, outside::Data{9});
    ASSERT_FALSE(dropped.ok());
    EXPECT_EQ(dropped.error().domain, HZAuthorizationErrorDomain);
    EXPECT_EQ(dropped.error().code, 1004);

    auto late = wrapper.attestPendingKey(1, outside::Data{9});
    service->answering.join();
    ASSERT_TRUE(late.ok()) << late.error().debugDescription();
    ASSERT_EQ(late->size(), 1u);
    EXPECT_EQ(late->front(), Value("late"));
}

TEST(DeviceLoginRequests, ResultsAndTheLoginManager) {
    struct Request : AuthorizationRequest {
        std::shared_ptr<AuthorizationResult> completedWith;
        std::shared_ptr<LoginManager> manager;
        void doNotHandle() override {}
        void cancel() override {}
        void complete() override {}
        void completeWithHTTPAuthorizationHeaders(outside::HTTPHeaderFields) override {}
        void completeWithHTTPResponse(outside::URLResponse, outside::Data) override {}
        void completeWithError(outside::Error) override {}
        void completeWithAuthorizationResult(std::shared_ptr<AuthorizationResult> result) override { completedWith = std::move(result); }
        void presentAuthorizationViewControllerWithCompletion(std::function<void(bool, std::optional<outside::Error>)>) override {}
        std::optional<outside::URL> url() const override { return std::nullopt; }
        std::optional<std::string> requestedOperation() const override { return std::string(HZAuthorizationProviderAuthorizationOperationDirectRequest); }
        std::optional<outside::HTTPHeaderFields> httpHeaders() const override { return std::nullopt; }
        std::optional<outside::Data> httpBody() const override { return std::nullopt; }
        std::optional<std::string> realm() const override { return std::nullopt; }
        std::optional<Value> extensionData() const override { return std::nullopt; }
        std::optional<std::string> callerBundleIdentifier() const override { return std::nullopt; }
        std::optional<Value> authorizationOptions() const override { return std::nullopt; }
        std::optional<std::string> callerTeamIdentifier() const override { return std::nullopt; }
        std::optional<std::string> localizedCallerDisplayName() const override { return std::nullopt; }
        bool isCallerManaged() const override { return false; }
        std::optional<outside::Data> auditTokenData() const override { return outside::Data{1}; }
        bool userInteractionEnabled() const override { return true; }
        std::shared_ptr<LoginManager> loginManager() const override { return manager; }
    };
    auto platform = std::make_shared<Request>();
    HZAuthorizationProviderExtensionAuthorizationRequest request(platform);
    EXPECT_FALSE(request.loginManager());
    EXPECT_EQ(request.requestedOperation(), "direct_request");
    EXPECT_EQ(request.callerAuditToken(), outside::Data{1});
    EXPECT_TRUE(request.isUserInterfaceEnabled());
    platform->manager = std::make_shared<Manager>();
    ASSERT_TRUE(request.loginManager());
    EXPECT_EQ(request.loginManager()->loginManager(), platform->manager);

    request.completeWithAuthorizationResult(HZAuthorizationProviderExtensionAuthorizationResult(outside::HTTPHeaderFields{{"Authorization", "Bearer x"}}));
    ASSERT_TRUE(platform->completedWith);
    ASSERT_TRUE(platform->completedWith->httpAuthorizationHeaders);
    EXPECT_EQ(platform->completedWith->httpAuthorizationHeaders->at(0).second, "Bearer x");
    EXPECT_TRUE(platform->completedWith->privateKeys.empty());
}
