// An item of the password manager: an account or a saved Wi-Fi network, and its identifier.
// Selections are sets of identifiers; the item windows are opened with one. An identifier is
// coded as {"account": {"id": <account id>}} or {"wifi": {"id": <network id>}}.
//
// Plain values; any thread. An account and a network never compare equal, also when their
// identifier strings coincide.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

class VXItem {
public:
    class ID {
    public:
        static ID account(std::string id) { return ID(Kind(std::in_place_index<0>, std::move(id))); }
        static ID wifi(VXWiFiNetwork::ID id) { return ID(Kind(std::in_place_index<1>, std::move(id))); }

        const std::string* accountID() const { return std::get_if<0>(&kind_); }
        const VXWiFiNetwork::ID* wifiNetworkID() const { return std::get_if<1>(&kind_); }

        outside::Value encoded() const;
        // How decoding fails, as the error's code in "com.zantic.Lockwell.VXItem.ID"; its user
        // info holds "codingPath" (the keys down to the failure, an array of strings).
        enum class DecodingError : std::int64_t {
            dataCorrupted = 1,  // neither "account" nor "wifi": "Expected exactly one of 'account' or 'wifi'."
            typeMismatch = 2,   // a container or the identifier of another type than expected
            keyNotFound = 3,    // no "id" in the payload
        };
        static outside::Result<ID> decode(const outside::Value& value);

        friend bool operator==(const ID&, const ID&) = default;
        friend bool operator<(const ID& a, const ID& b) { return a.kind_ < b.kind_; }
        std::size_t hash() const;

    private:
        using Kind = std::variant<std::string, VXWiFiNetwork::ID>;
        explicit ID(Kind kind) : kind_(std::move(kind)) {}
        Kind kind_;
    };

    explicit VXItem(VXAccount account) : value_(std::move(account)) {}
    explicit VXItem(VXWiFiNetwork network) : value_(std::move(network)) {}

    const VXAccount* account() const { return std::get_if<VXAccount>(&value_); }
    const VXWiFiNetwork* wifi() const { return std::get_if<VXWiFiNetwork>(&value_); }
    ID id() const;
    std::string titleForSorting() const;
    // The text titleForSorting() is made from (before any case folding), as a view into the item.
    std::string_view titleForSortingView() const;
    // The reuse identifier of the item's row in the accounts list, so that rows of like shape
    // share views: 100 for a network; an account's reuse value (1 shared, 2 a high-priority
    // security recommendation, 4 a standard one).
    int rowReuseKind() const;

    friend bool operator==(const VXItem&, const VXItem&) = default;
    std::size_t hash() const;

private:
    std::variant<VXAccount, VXWiFiNetwork> value_;
};

// Conveniences that let a list bound to one kind of identifier drive a selection of item
// identifiers: read the identifier of that kind (nothing for the other kind or none), and
// write one (nothing empties the selection).
std::optional<std::string> accountID(const std::optional<VXItem::ID>& id);
void setAccountID(std::optional<VXItem::ID>& id, std::optional<std::string> accountID);
std::optional<VXWiFiNetwork::ID> wifiNetworkID(const std::optional<VXItem::ID>& id);
void setWiFiNetworkID(std::optional<VXItem::ID>& id, std::optional<VXWiFiNetwork::ID> networkID);

template <>
struct std::hash<VXItem::ID> {
    std::size_t operator()(const VXItem::ID& id) const noexcept { return id.hash(); }
};
template <>
struct std::hash<VXItem> {
    std::size_t operator()(const VXItem& item) const noexcept { return item.hash(); }
};
