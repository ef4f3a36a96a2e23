// The quick actions the password manager offers its host app from outside its windows (a new
// password, a search, the verification codes), named by fixed strings. The library only
// names them; the host decides what each one does.
//
// A plain value; thread-safe.
#pragma once

#include <optional>
#include <string_view>

enum class VXQuickAction { newPassword, search, verificationCodes };

// The action's identifier: "newPassword", "search" or "verificationCodes".
std::string_view VXQuickActionRawValue(VXQuickAction action);
// The action whose identifier is exactly `raw` (letter case counts); none for anything else.
std::optional<VXQuickAction> VXQuickActionFromRawValue(std::string_view raw);
