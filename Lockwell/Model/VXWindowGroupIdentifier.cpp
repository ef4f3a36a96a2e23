/*
 * Turns window group identifiers into their names and back by walking one table, so the two
 * directions cannot disagree. An enumerator without a row gives an empty name, and a name without
 * a row gives nullopt.
 */
#include "Lockwell/Model/VXWindowGroupIdentifier.h"

#include <array>
#include <utility>

namespace {

// Adding a row means raising the array's size too.
constexpr std::array<std::pair<VXWindowGroupIdentifier, std::string_view>, 4> kNames{{
    {VXWindowGroupIdentifier::main, "main-window-group"},
    {VXWindowGroupIdentifier::itemDetails, "itemDetails"},
    {VXWindowGroupIdentifier::accountDetails, "accountDetails"},
    {VXWindowGroupIdentifier::wifiDetails, "wifiDetails"},
}};

}  // namespace

std::string_view rawValue(VXWindowGroupIdentifier identifier) {
    for (const auto& [id, name] : kNames) {
        if (id == identifier) return name;
    }
    return {};
}

std::optional<VXWindowGroupIdentifier> windowGroupIdentifierFromRawValue(std::string_view rawValue) {
    for (const auto& [id, name] : kNames) {
        if (name == rawValue) return id;
    }
    return std::nullopt;
}
