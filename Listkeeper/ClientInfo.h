// Who a list update is fetched for: the client's name and version, sent to the list server.
// A plain value.
#pragma once

#include <string>

namespace Backend {

struct ClientInfo {
    ClientInfo(std::string clientId, std::string clientVersion)
        : clientId(std::move(clientId)), clientVersion(std::move(clientVersion)) {}

    std::string clientId;
    std::string clientVersion;
};

}  // namespace Backend
