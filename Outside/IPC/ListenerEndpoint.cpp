/*
 * Makes endpoints and turns them into dictionary values and back, with one strict text form for
 * both directions, so a change to what makeUnique() builds needs the same change in the checks of
 * fromValue().
 */
#include "Outside/IPC/ListenerEndpoint.h"

#include <algorithm>
#include <string_view>

#include "Outside/Base/UUID.h"

namespace outside::ipc {

namespace {

constexpr std::string_view kAddressPrefix = "lumora.listener.";
constexpr std::size_t kRandomDigits = 32;

// The identifier's hexadecimal digits, in lower case, without its dashes.
std::string digitsOf(const UUID& uuid) {
    std::string digits;
    for (char c : uuid.uuidString()) {
        // Lower case matters because isRandomDigits() refuses capitals: 'C' becomes 'C' - 'A' +
        // 'a', which is 'c'.
        if (c != '-') digits += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    return digits;
}

bool isRandomDigits(std::string_view text) {
    return text.size() == kRandomDigits && std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

ListenerEndpoint ListenerEndpoint::makeUnique() {
    auto [address, key] = UUID::randomPair();
    return ListenerEndpoint(std::string(kAddressPrefix) + digitsOf(address), digitsOf(key));
}

Value ListenerEndpoint::value() const { return Value(Value::Dictionary{{"address", Value(address_)}, {"key", Value(key_)}}); }

std::optional<ListenerEndpoint> ListenerEndpoint::fromValue(const Value& value) {
    const Value* addressValue = value.find("address");
    const Value* keyValue = value.find("key");
    const std::string* address = addressValue ? addressValue->asString() : nullptr;
    const std::string* key = keyValue ? keyValue->asString() : nullptr;
    // The order counts: the null tests guard the dereferences, and the prefix test guarantees that
    // substr() starts within the text, since it throws when its start lies past the end.
    if (!address || !key || !address->starts_with(kAddressPrefix) || !isRandomDigits(std::string_view(*address).substr(kAddressPrefix.size())) ||
        !isRandomDigits(*key))
        return std::nullopt;
    return ListenerEndpoint(*address, *key);
}

}  // namespace outside::ipc
