// What crosses a drag of accounts: the JSON object {"id": <account id>}, audit tokens with
// their comparison, and the flag a host sets when the views run in its menu-bar extra.
// Plain values; any thread.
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

// The default of the environment value isMenuBarExtra; false unless a host changes it.
struct VXZadoDiroverozIsMenuBarExtra {
    static bool defaultValue;
};
