// Who is calling the identity service, as the transport vouches for it: the peer's process,
// the program the kernel says it runs, and its entitlements. Read on the connection's thread
// before any hop to another queue. A plain value.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string_view>

namespace outside::brokerwell {

struct BrokerwellCaller {
    pid_t processIdentifier = 0;
    // Empty when the peer's program is unknown (it then has no store).
    std::filesystem::path executable;
    // True only for an entitlement holding boolean true; null means no entitlements.
    std::function<bool(std::string_view)> boolForEntitlement;

    bool hasEntitlement(std::string_view name) const { return boolForEntitlement && boolForEntitlement(name); }
};

}  // namespace outside::brokerwell
