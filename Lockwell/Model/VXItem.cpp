/*
 * Gives items and their identifiers a coded form, hashes, sort titles and row kinds. Each method
 * asks for the account first and otherwise takes the network, which relies on the variant holding
 * one of the two. Decoding reads the nested form that encoding writes and reports failures with
 * the keys that led to them. The free functions at the end translate between an optional item
 * identifier and one of a single kind.
 */
#include "Lockwell/Model/VXItem.h"

namespace {

constexpr std::string_view kDomain = "com.zantic.Lockwell.VXItem.ID";

// Folds the kind into the hash so that an account and a network with the same string usually land
// apart. For h = 0, kind 0 gives 0x9e3779b97f4a7c15 and kind 1 gives that value plus one.
std::size_t mixed(std::size_t kind, std::size_t h) { return h ^ (kind + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

outside::Error decodingError(VXItem::ID::DecodingError code, std::vector<std::string> codingPath, std::string description) {
    outside::Value::Array path;
    for (auto& key : codingPath) path.push_back(outside::Value(std::move(key)));
    auto error = outside::Error::withDescription(std::string(kDomain), static_cast<std::int64_t>(code), std::move(description));
    error.userInfo.emplace("codingPath", outside::Value(std::move(path)));
    return error;
}

}  // namespace

outside::Value VXItem::ID::encoded() const {
    outside::Value::Dictionary inner;
    if (auto* a = accountID()) inner.emplace("id", outside::Value(*a));
    else inner.emplace("id", outside::Value(wifiNetworkID()->rawValue));
    outside::Value::Dictionary outer;
    outer.emplace(accountID() ? "account" : "wifi", outside::Value(std::move(inner)));
    return outside::Value(std::move(outer));
}

outside::Result<VXItem::ID> VXItem::ID::decode(const outside::Value& value) {
    using E = DecodingError;
    if (!value.isDictionary()) return decodingError(E::typeMismatch, {}, "Expected to decode a keyed container but found another value instead.");
    // "account" wins when both are there.
    for (std::string_view key : {"account", "wifi"}) {
        // The first key present decides: a malformed "account" payload fails at once, even beside
        // a valid "wifi" one. For {"wifi": {"id": 5}} the error is typeMismatch with the path
        // ["wifi", "id"]; for {"wifi": {}} it is keyNotFound with the path ["wifi"].
        const auto* payload = value.find(key);
        if (!payload) continue;
        const std::string k(key);
        if (!payload->isDictionary())
            return decodingError(E::typeMismatch, {k}, "Expected to decode a keyed container but found another value instead.");
        const auto* id = payload->find("id");
        if (!id) return decodingError(E::keyNotFound, {k}, "No value associated with key 'id'.");
        if (!id->isString()) return decodingError(E::typeMismatch, {k, "id"}, "Expected to decode String but found another value instead.");
        return key == "account" ? ID::account(*id->asString()) : ID::wifi(VXWiFiNetwork::ID{*id->asString()});
    }
    return decodingError(E::dataCorrupted, {}, "Expected exactly one of 'account' or 'wifi'.");
}

std::size_t VXItem::ID::hash() const {
    if (auto* a = accountID()) return mixed(0, std::hash<std::string>{}(*a));
    return mixed(1, std::hash<std::string>{}(wifiNetworkID()->rawValue));
}

VXItem::ID VXItem::id() const {
    if (auto* a = account()) return ID::account(a->id());
    return ID::wifi(wifi()->id);
}

std::string VXItem::titleForSorting() const {
    if (auto* a = account()) return a->titleForSorting();
    return wifi()->ssid;
}

// The view points into this item, so it must not outlive the item or a change to it.
std::string_view VXItem::titleForSortingView() const {
    if (auto* a = account()) return a->titleForSortingView();
    return wifi()->ssid;
}

int VXItem::rowReuseKind() const {
    if (auto* a = account()) return a->rowBadgeKey();
    return 100;
}

// Takes the hash of the held account or network, where ID::hash takes just the identifier string;
// the two are not interchangeable as keys.
std::size_t VXItem::hash() const {
    if (auto* a = account()) return mixed(0, a->hash());
    return mixed(1, wifi()->hash());
}

std::optional<std::string> accountID(const std::optional<VXItem::ID>& id) {
    const std::string* account = id ? id->accountID() : nullptr;
    return account ? std::optional(*account) : std::nullopt;
}

// Replaces the whole selection: writing nothing also clears a selected network, although accountID
// reads nothing for that network.
void setAccountID(std::optional<VXItem::ID>& id, std::optional<std::string> accountID) {
    id = accountID ? std::optional(VXItem::ID::account(std::move(*accountID))) : std::nullopt;
}

std::optional<VXWiFiNetwork::ID> wifiNetworkID(const std::optional<VXItem::ID>& id) {
    const VXWiFiNetwork::ID* network = id ? id->wifiNetworkID() : nullptr;
    return network ? std::optional(*network) : std::nullopt;
}

// The mirror case: writing nothing clears a selected account as well.
void setWiFiNetworkID(std::optional<VXItem::ID>& id, std::optional<VXWiFiNetwork::ID> networkID) {
    id = networkID ? std::optional(VXItem::ID::wifi(std::move(*networkID))) : std::nullopt;
}
