// The list service's settings: the client it fetches for, and the list server endpoint, kept
// in the preferences domain "com.zantic.Cloakwise" under "ServerEndpoint". Builds that are not
// internal always use the production endpoint, whatever is stored. Thread-safe.
#pragma once

#include <string>

#include "Cloakwise/MessageTypes.h"
#include "Outside/Base/Value.h"
#include "Service/ClientInfo.h"

namespace Backend {

class Configuration {
public:
    Configuration(std::string clientId, std::string clientVersion)
        : clientInfo_(std::move(clientId), std::move(clientVersion)) {}

    const ClientInfo& clientInfo() const { return clientInfo_; }

    static Cloakwise::ServerEndpoint serverEndpoint();
    // Replaces the whole preferences domain with one that holds only the endpoint.
    static void setServerEndpoint(Cloakwise::ServerEndpoint endpoint);

    // The stored value as an endpoint: a whole number whose low 8 bits are 0 to 3; anything
    // else (missing, text, fractional, negative, NaN, huge) is production.
    static Cloakwise::ServerEndpoint endpointFromStoredValue(const outside::Value* stored);

private:
    ClientInfo clientInfo_;
};

}  // namespace Backend
