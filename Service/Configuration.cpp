#include "Service/Configuration.h"

#include <cmath>

#include "Cloakwise/Logging.h"
#include "Outside/Base/Defaults.h"
#include "Service/OSVariantHelpers.h"
#include "Service/StringConstants.h"

namespace Backend {

using Cloakwise::ServerEndpoint;

namespace {

std::shared_ptr<outside::Defaults> preferences() {
    auto defaults = outside::Defaults::forDomain(kPreferencesDomain);
    if (!defaults) {
        UQOSLogServer().error("Failed to open preferences: {}", {outside::log::Pub(defaults.error().localizedDescription())});
        return nullptr;
    }
    return *defaults;
}

}  // namespace

ServerEndpoint Configuration::endpointFromStoredValue(const outside::Value* stored) {
    if (!stored) return ServerEndpoint::Production;
    std::optional<std::uint64_t> bits;
    if (auto u = stored->asUInt64(); u && stored->isInteger()) {
        bits = *u;
    } else if (auto i = stored->asInt64(); i && stored->isInteger()) {
        bits = static_cast<std::uint64_t>(*i);
    } else if (stored->type() == outside::Value::Type::Real) {
        // Converted only when it is a whole number that fits: no undefined conversion.
        double d = *stored->asDouble();
        if (std::isfinite(d) && d == std::floor(d) && d >= -9.2e18 && d <= 9.2e18)
            bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
    }
    if (!bits) return ServerEndpoint::Production;
    std::uint8_t low = static_cast<std::uint8_t>(*bits & 0xFF);
    return low <= 3 ? static_cast<ServerEndpoint>(low) : ServerEndpoint::Production;
}

ServerEndpoint Configuration::serverEndpoint() {
    if (!Platform::isZanticInternalInstall()) return ServerEndpoint::Production;
    auto defaults = preferences();
    if (!defaults) return ServerEndpoint::Production;
    auto stored = defaults->objectForKey(kServerEndpointKey);
    return endpointFromStoredValue(stored ? &*stored : nullptr);
}

void Configuration::setServerEndpoint(ServerEndpoint endpoint) {
    auto defaults = preferences();
    if (!defaults) return;
    for (const auto& [key, value] : defaults->dictionaryRepresentation())
        if (key != kServerEndpointKey) defaults->removeObject(key);
    defaults->setInteger(static_cast<std::int64_t>(endpoint), kServerEndpointKey);
}

}  // namespace Backend
