#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"

#include <mutex>

#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

namespace {

class UnavailableTransport final : public JWXAgentTransport {
public:
    void invoke(std::string_view, outside::Value::Array, Reply reply) override {
        if (reply)
            reply(JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed,
                                            "The authentication agent is not available."));
    }
};

std::mutex factoryMutex;
JWXAgentTransport::Factory installedFactory;

}  // namespace

std::shared_ptr<JWXAgentTransport> JWXAgentTransport::makeDefault() {
    Factory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = installedFactory;
    }
    if (factory)
        if (auto transport = factory()) return transport;
    return std::make_shared<UnavailableTransport>();
}

JWXAgentTransport::Factory JWXAgentTransport::setDefaultFactory(Factory factory) {
    std::lock_guard lock(factoryMutex);
    std::swap(installedFactory, factory);
    return factory;
}
