/*
 * Codes an account's identifier as JSON and carries that text in a transfer item. Import checks
 * the content type before it parses, so a wrong type gives code 2 whatever the bytes hold. The
 * token comparison at the end stands apart and needs all eight words to match.
 */
#include "Lockwell/Model/VXDraggableAccount.h"

#include "Outside/Base/Coding.h"

namespace {

constexpr std::string_view kErrorDomain = "com.zantic.Lockwell.VXDraggableAccount";

}  // namespace

std::string VXDraggableAccount::encodedJSON() const {
    outside::Value::Dictionary object;
    object.emplace("id", outside::Value(id));
    auto text = outside::json::encode(outside::Value(std::move(object)));
    // A failed encoding comes out as an empty string, not as an error.
    return text ? *text : std::string();
}

outside::Result<VXDraggableAccount> VXDraggableAccount::decodeJSON(std::string_view json) {
    auto value = outside::json::decode(json);
    if (!value) return value.error();
    const auto* id = value->find("id");
    // Code 1 is for JSON that parses but lacks the string, such as {"id": 7}; a parse failure has
    // already returned the parser's own error.
    if (!id || !id->isString()) return outside::Error::withDescription(std::string(kErrorDomain), 1, "Expected a string under 'id'.");
    return VXDraggableAccount{*id->asString()};
}

VXTransferItem VXDraggableAccount::TransferRepresentation::exportItem(const VXDraggableAccount& account) const {
    return {std::string(contentType), account.encodedJSON()};
}

outside::Result<VXDraggableAccount> VXDraggableAccount::TransferRepresentation::importItem(const VXTransferItem& item) const {
    if (item.contentType != contentType) {
        return outside::Error::withDescription(std::string(kErrorDomain), 2, "Expected an item of the generic byte-data type.");
    }
    return decodeJSON(item.data);
}

bool vx_isEqualToAuditToken(const std::array<std::uint32_t, 8>& token, const std::array<std::uint32_t, 8>& other) {
    return token == other;
}
