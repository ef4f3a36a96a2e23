// What crosses a drag of accounts, and audit tokens with their comparison. (The menu-bar
// extra's environment value is a view matter: Lockwell/SharedComponents/VXZadoDiroverozIsMenuBarExtra.h.)
// Plain values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"

// One item of a drag as it travels: its content type and its bytes.
struct VXTransferItem {
    std::string contentType;
    std::string data;
    friend bool operator==(const VXTransferItem&, const VXTransferItem&) = default;
};

// A dragged account. Account rows offer the item its transfer representation makes; drop
// destinations read the items back through the same representation and look the ids up in
// the account store.
struct VXDraggableAccount {
    std::string id;

    // The account's coding: a keyed container with the one key "id".
    std::string encodedJSON() const;
    // Fails for anything but a JSON object holding a string under "id"; other members are ignored.
    static outside::Result<VXDraggableAccount> decodeJSON(std::string_view json);

    // The one transfer representation: the account's own coding, in JSON, under the generic
    // byte-data content type.
    struct TransferRepresentation {
        static constexpr std::string_view contentType = "application/octet-stream";
        VXTransferItem exportItem(const VXDraggableAccount& account) const;
        // Fails for an item of another content type or bytes that do not decode.
        outside::Result<VXDraggableAccount> importItem(const VXTransferItem& item) const;
    };
    static TransferRepresentation transferRepresentation() { return {}; }
    // The item a drag of this account carries.
    VXTransferItem transferItem() const { return transferRepresentation().exportItem(*this); }
    // No equality or ordering of its own: what a drop compares is the id.
};

// A process's identity as the kernel reports it: eight 32-bit words.
struct VXAuditToken {
    std::array<std::uint32_t, 8> rawToken{};
    friend bool operator==(const VXAuditToken&, const VXAuditToken&) = default;
};

bool vx_isEqualToAuditToken(const std::array<std::uint32_t, 8>& token, const std::array<std::uint32_t, 8>& other);
