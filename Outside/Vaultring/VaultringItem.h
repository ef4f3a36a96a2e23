// One generic password item of the secure item store, and the query that selects items.
// Plain value types. `data` is the secret; it lives in wiping memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Dispatch/Date.h"
#include "Outside/Crypto/SecureBytes.h"

namespace outside::vaultring {

struct VaultringItem {
    // Given by the store when the item is added; stable for the item's life.
    std::string persistentID;
    std::string service;
    std::string account;
    // Empty when adding: the caller's first access group.
    std::string accessGroup;
    std::string label;
    bool synchronizable = false;
    crypto::SecureBytes data;
    Date creationDate;
    Date modificationDate;
};

// An item lent to a visitor (Vaultring::forEach): views into memory the store reuses once the
// visitor returns.
struct VaultringItemView {
    std::string_view persistentID;
    std::string_view accessGroup;
    bool synchronizable = false;
    Date creationDate;
    Date modificationDate;
    std::string_view service;
    std::string_view account;
    std::string_view label;
    crypto::ByteView data;
    // The opened item that service, account, label and data view. A visitor may move it out
    // to keep `data` without a copy (a moved buffer stays where it is, so the views stay good
    // for as long as it is kept); left where it is, the store wipes it.
    crypto::SecureBytes* opened = nullptr;
};

// Every given field must match; an empty query selects every item the caller may see.
struct VaultringQuery {
    std::optional<std::string> persistentID = {};
    std::optional<std::string> service = {};
    std::optional<std::string> account = {};
    // Items whose account starts with this text, ASCII letters matched in either case. With a
    // service and at least kAccountPrefixIndexLength characters the store finds them through
    // an index and opens only those rows; a shorter prefix opens every row it filters.
    std::optional<std::string> accountPrefix = {};
    std::optional<std::string> accessGroup = {};
    std::optional<bool> synchronizable = {};
    // Items whose label is exactly this text. The label lives in the sealed box, so it is
    // compared once the item is opened.
    std::optional<std::string> label = {};
    // find(), copyMatching(), update() and remove() take at most this many items, the oldest
    // first; absent: every matching item. The visits (forEach) go through every match.
    std::optional<std::size_t> matchLimit = {};
};

// How many leading characters of an account the prefix index keys on.
inline constexpr std::size_t kAccountPrefixIndexLength = 4;

// What an update changes; absent fields stay.
struct VaultringItemChanges {
    std::optional<std::string> service = {};
    std::optional<std::string> account = {};
    std::optional<std::string> label = {};
    std::optional<bool> synchronizable = {};
    std::optional<crypto::SecureBytes> data = {};
};

}  // namespace outside::vaultring
