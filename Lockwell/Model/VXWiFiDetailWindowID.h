// The value a Wi-Fi details window is opened with (and restored from): the network's
// identifier, coded as {"id": "<network id>"}. A plain value; any thread.
#pragma once

#include <optional>

#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

struct VXWiFiDetailWindowID {
    VXWiFiNetwork::ID id;

    outside::Value encoded() const;
    // Errors in "com.zantic.Lockwell.VXWiFiDetailWindowID" (1: no "id", 2: "id" is not text).
    static outside::Result<VXWiFiDetailWindowID> decode(const outside::Value& value);

    friend bool operator==(const VXWiFiDetailWindowID&, const VXWiFiDetailWindowID&) = default;
};

// The network of an optional window identifier; writing nothing empties it.
std::optional<VXWiFiNetwork::ID> networkID(const std::optional<VXWiFiDetailWindowID>& windowID);
void setNetworkID(std::optional<VXWiFiDetailWindowID>& windowID, std::optional<VXWiFiNetwork::ID> networkID);

template <>
struct std::hash<VXWiFiDetailWindowID> {
    std::size_t operator()(const VXWiFiDetailWindowID& w) const noexcept { return std::hash<VXWiFiNetwork::ID>{}(w.id); }
};
