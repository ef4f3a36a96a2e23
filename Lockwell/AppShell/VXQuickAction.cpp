/*
 * One table of pairs serves both directions, so the conversions are inverse while no action or
 * string occurs twice in it.
 */
#include "Lockwell/AppShell/VXQuickAction.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::pair<VXQuickAction, std::string_view>, 3> rawValues{{
    {VXQuickAction::newPassword, "newPassword"},
    {VXQuickAction::search, "search"},
    {VXQuickAction::verificationCodes, "verificationCodes"},
}};
}  // namespace

std::string_view VXQuickActionRawValue(VXQuickAction action) {
    for (const auto& [value, raw] : rawValues) {
        if (value == action) return raw;
    }
    // Reached by an action without a row, so a new enumerator needs one too.
    return {};
}

std::optional<VXQuickAction> VXQuickActionFromRawValue(std::string_view raw) {
    for (const auto& [value, text] : rawValues) {
        if (text == raw) return value;
    }
    return std::nullopt;
}
