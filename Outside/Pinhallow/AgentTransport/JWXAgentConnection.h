// The agent transport over inter-process communication: every invocation goes to the
// authentication agent's named service as a call of its exported interface; request contexts
// and credentials travel as keyed archives that each side decodes with its allowed classes.
// A service that cannot be reached (or goes away mid-call) answers with
// "The authentication agent is not available." (core code 1), so the app hears an error, not
// silence.
//
// Thread-safe; replies arrive on the connection's queue.
#pragma once

#include <memory>
#include <string>

#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"

namespace outside::ipc {
class Connection;
class Interface;
}  // namespace outside::ipc

// The agent's named service.
inline constexpr std::string_view JWXAgentServiceName = "com.zantic.Pinhallow.Keyminder";
// The protected service a web browser needs the user's consent for: using the system's passkeys.
inline constexpr std::string_view JWXWebBrowserPasskeysConsentService = "com.zantic.Pinhallow.WebBrowserPasskeys";

class JWXAgentConnection final : public JWXAgentTransport {
public:
    explicit JWXAgentConnection(std::string serviceName = std::string(JWXAgentServiceName));
    ~JWXAgentConnection() override;

    void invoke(std::string_view selector, outside::Value::Array arguments, Reply reply) override;

    // The protocol the agent exports: each selector, its argument count, its reply block and
    // the classes its archived arguments may hold. The agent's listener uses the same one.
    static std::shared_ptr<const outside::ipc::Interface> agentInterface();

private:
    std::shared_ptr<outside::ipc::Connection> connection_;
};
