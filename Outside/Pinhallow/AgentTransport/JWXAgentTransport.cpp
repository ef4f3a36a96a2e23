#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"

#include <mutex>

#include "Outside/Pinhallow/AgentTransport/JWXAgentConnection.h"

namespace {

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
    return std::make_shared<JWXAgentConnection>();
}

JWXAgentTransport::Factory JWXAgentTransport::setDefaultFactory(Factory factory) {
    std::lock_guard lock(factoryMutex);
    std::swap(installedFactory, factory);
    return factory;
}
