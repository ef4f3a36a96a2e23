// The names of the password manager's window groups, shared by the hosts' scene declarations
// and the views that open windows: "main-window-group", "itemDetails" (opened with a
// VXItem::ID), "accountDetails" and "wifiDetails" (opened with a VXWiFiDetailWindowID).
// Names compare exactly, case included. Plain values; any thread.
#pragma once

#include <optional>
#include <string_view>

enum class VXWindowGroupIdentifier { main, itemDetails, accountDetails, wifiDetails };

std::string_view rawValue(VXWindowGroupIdentifier identifier);
std::optional<VXWindowGroupIdentifier> windowGroupIdentifierFromRawValue(std::string_view rawValue);
