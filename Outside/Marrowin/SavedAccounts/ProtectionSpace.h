// Where a password is used: a scheme, host, port and optional realm. A plain value type.
#pragma once

#include <string>

namespace outside::marrowin {

struct ProtectionSpace {
    std::string host;
    int port = 443;
    std::string protocol = "https";
    std::string realm;
    friend bool operator==(const ProtectionSpace&, const ProtectionSpace&) = default;
};

}  // namespace outside::marrowin
