/*
 * Picks the transport for a new proxy or presenter: what the installed factory makes, or else a
 * connection to the named service.
 */
#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"

#include <mutex>

#include "Outside/Pinhallow/AgentTransport/JWXAgentConnection.h"

namespace {

std::mutex factoryMutex;
JWXAgentTransport::Factory installedFactory;
std::uint64_t factoryGeneration = 0;

}  // namespace

std::shared_ptr<JWXAgentTransport> JWXAgentTransport::makeDefault() { return makeForService(std::string(JWXAgentServiceName)); }

std::shared_ptr<JWXAgentTransport> JWXAgentTransport::makeForService(std::string serviceName) {
    Factory factory;
    {
        // Only the copy is made under the lock; a factory that calls back into this class would
        // otherwise deadlock on the non-recursive mutex.
        std::lock_guard lock(factoryMutex);
        factory = installedFactory;
    }
    if (factory)
        if (auto transport = factory()) return transport;
    return std::make_shared<JWXAgentConnection>(std::move(serviceName));
}

JWXAgentTransport::Factory JWXAgentTransport::setDefaultFactory(Factory factory) {
    std::lock_guard lock(factoryMutex);
    // After the swap, the parameter holds the previous factory.
    std::swap(installedFactory, factory);
    ++factoryGeneration;
    return factory;
}

std::uint64_t JWXAgentTransport::defaultFactoryGeneration() {
    std::lock_guard lock(factoryMutex);
    return factoryGeneration;
}
