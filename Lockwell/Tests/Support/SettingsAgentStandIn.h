// The authentication agent as the settings helper reaches it, for as long as the stand-in
// lives: the settings requests are recorded by name and answered at once (opening with no
// error, turning on with `turnedOn`); whatever the agent would do is its own affair.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"

namespace lockwell::testing {

class SettingsAgentStandIn {
public:
    struct Transport : JWXAgentTransport {
        std::vector<std::string> requests;
        bool turnedOn = true;
        void invoke(std::string_view selector, outside::Value::Array, Reply reply) override {
            requests.emplace_back(selector);
            if (!reply) return;
            if (selector == JWXAgentSelector::requestToTurnOnCredentialProviderExtension) return reply(outside::Value::Array{outside::Value(turnedOn)});
            reply(outside::Value::Array{});
        }
    };

    SettingsAgentStandIn() {
        previous_ = JWXAgentTransport::setDefaultFactory([transport = transport_] { return transport; });
    }
    ~SettingsAgentStandIn() { JWXAgentTransport::setDefaultFactory(previous_); }
    SettingsAgentStandIn(const SettingsAgentStandIn&) = delete;
    SettingsAgentStandIn& operator=(const SettingsAgentStandIn&) = delete;

    Transport& agent() { return *transport_; }

private:
    std::shared_ptr<Transport> transport_ = std::make_shared<Transport>();
    JWXAgentTransport::Factory previous_;
};

}  // namespace lockwell::testing
