// A web browser lists a relying party's passkeys through the agent, asks whether the device is
// set up for passkeys, and learns that no consent service can grant it access here.
#include <gtest/gtest.h>

#include "Keystile/Authorization/HZAuthorizationWebBrowserPublicKeyCredentialManager.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"

using outside::Data;
using outside::Value;

namespace {

class BrowserAgent : public JWXAgentTransport {
public:
    Value::Array passkeys;
    bool configured = true;
    Value lastTestOptions;
    void invoke(std::string_view selector, Value::Array arguments, Reply reply) override {
        if (selector == JWXAgentSelector::browserPasskeys) {
            lastTestOptions = arguments.size() > 1 ? arguments[1] : Value();
            return reply(Value::Array{Value(passkeys)});
        }
        if (selector == JWXAgentSelector::isDeviceConfiguredForPasskeys) return reply(Value::Array{Value(configured)});
        reply(Value::Array{});
    }
};

}  // namespace

TEST(WebBrowserPasskeys, ListsInTheAgentsOrderAndAnswersTheDeviceCheck) {
    auto agent = std::make_shared<BrowserAgent>();
    auto previous = JWXAgentTransport::setDefaultFactory([agent] { return agent; });
    const KRTWebBrowserPasskey a{"alice", "Work", "example.com", Data{1}, Data{2}, "Passwords"};
    const KRTWebBrowserPasskey b{"bob", "", "example.com", Data{3}, Data{4}, "Provider"};
    agent->passkeys = {a.dictionaryValue(), Value(Value::Dictionary{{"name", Value("no id")}}), b.dictionaryValue()};

    HZAuthorizationWebBrowserPublicKeyCredentialManager manager;
    std::vector<HZAuthorizationWebBrowserPlatformPublicKeyCredential> listed;
    int calls = 0;
    manager.platformCredentialsForRelyingParty("example.com", [&](auto credentials) {
        ++calls;
        listed = std::move(credentials);
    });
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(listed.size(), 2u);  // the record without a credential identifier is dropped
    EXPECT_EQ(listed[0].corePasskey(), a);
    EXPECT_EQ(listed[1].name(), "bob");
    EXPECT_TRUE(agent->lastTestOptions.isNull());  // outside the test mode

    agent->passkeys.clear();
    manager.platformCredentialsForRelyingParty("example.org", [&](auto credentials) { EXPECT_TRUE(credentials.empty()); });

    agent->configured = false;
    EXPECT_FALSE(HZAuthorizationWebBrowserPublicKeyCredentialManager::isDeviceConfiguredForPasskeys());

    using State = HZAuthorizationWebBrowserPublicKeyCredentialManager::AuthorizationState;
    std::optional<State> asked;
    manager.requestAuthorizationForPublicKeyCredentials([&](State s) { asked = s; });
    EXPECT_EQ(asked, State::denied);
    EXPECT_EQ(manager.authorizationStateForPlatformCredentials(), State::notDetermined);
    JWXAgentTransport::setDefaultFactory(previous);
}
