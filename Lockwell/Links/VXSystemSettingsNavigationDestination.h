// A page of the settings pane's navigation path: the security recommendations, the password
// options or the recently deleted accounts (of one shared group, or of all). A plain value.
#pragma once

#include <optional>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

struct VXSystemSettingsNavigationDestination {
    enum class Kind { securityRecommendations, passwordOptions, recentlyDeleted };
    Kind kind = Kind::securityRecommendations;
    std::optional<KRTSavedAccount::GroupID> group;  // recentlyDeleted only

    static VXSystemSettingsNavigationDestination securityRecommendations() { return {Kind::securityRecommendations, std::nullopt}; }
    static VXSystemSettingsNavigationDestination passwordOptions() { return {Kind::passwordOptions, std::nullopt}; }
    static VXSystemSettingsNavigationDestination recentlyDeleted(std::optional<KRTSavedAccount::GroupID> group = std::nullopt) {
        return {Kind::recentlyDeleted, std::move(group)};
    }
    friend bool operator==(const VXSystemSettingsNavigationDestination&, const VXSystemSettingsNavigationDestination&) = default;
};
