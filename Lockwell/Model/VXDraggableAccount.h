// What crosses a drag of accounts: the JSON object {"id": <account id>}; and audit tokens with
// their comparison. (The menu-bar extra's environment value is a view matter:
// Lockwell/SharedComponents/VXZadoDiroverozIsMenuBarExtra.h.) Plain values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"

struct VXDraggableAccount {
    std::string id;

    std::string encodedJSON() const;
    // Fails for anything but a JSON object holding a string under "id"; other members are ignored.
    static outside::Result<VXDraggableAccount> decodeJSON(std::string_view json);
    friend bool operator==(const VXDraggableAccount&, const VXDraggableAccount&) = default;
};

// A process's identity as the kernel reports it: eight 32-bit words.
struct VXAuditToken {
    std::array<std::uint32_t, 8> rawToken{};
    friend bool operator==(const VXAuditToken&, const VXAuditToken&) = default;
};

bool vx_isEqualToAuditToken(const std::array<std::uint32_t, 8>& token, const std::array<std::uint32_t, 8>& other);
