#include "Lockwell/Model/VXWiFiDetailWindowID.h"

namespace {

constexpr std::string_view kWindowIDErrorDomain = "com.zantic.Lockwell.VXWiFiDetailWindowID";

}  // namespace

outside::Value VXWiFiDetailWindowID::encoded() const {
    return outside::Value(outside::Value::Dictionary{{"id", outside::Value(id.rawValue)}});
}

outside::Result<VXWiFiDetailWindowID> VXWiFiDetailWindowID::decode(const outside::Value& value) {
    const auto* id = value.isDictionary() ? value.find("id") : nullptr;
    if (!id) return outside::Error::withDescription(std::string(kWindowIDErrorDomain), 1, "No value for key 'id'.");
    if (!id->isString()) return outside::Error::withDescription(std::string(kWindowIDErrorDomain), 2, "Expected a string under 'id'.");
    return VXWiFiDetailWindowID{VXWiFiNetwork::ID{*id->asString()}};
}

std::optional<VXWiFiNetwork::ID> networkID(const std::optional<VXWiFiDetailWindowID>& windowID) {
    return windowID ? std::optional(windowID->id) : std::nullopt;
}

void setNetworkID(std::optional<VXWiFiDetailWindowID>& windowID, std::optional<VXWiFiNetwork::ID> networkID) {
    windowID = networkID ? std::optional(VXWiFiDetailWindowID{std::move(*networkID)}) : std::nullopt;
}
