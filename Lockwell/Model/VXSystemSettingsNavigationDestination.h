// A page of the settings pane's navigation path: the security recommendations, the password
// options or a recently deleted list (of every account, the personal ones or one shared
// group). A plain value; a navigation path is a vector of them, from the pane's root on.
#pragma once

#include <optional>

#include "Lockwell/Model/VXRecentlyDeletedAccountsSource.h"

struct VXSystemSettingsNavigationDestination {
    enum class Kind { securityRecommendations, passwordOptions, recentlyDeleted };
    Kind kind = Kind::securityRecommendations;
    std::optional<VXRecentlyDeletedAccountsSource> source;  // recentlyDeleted only

    static VXSystemSettingsNavigationDestination securityRecommendations() { return {Kind::securityRecommendations, std::nullopt}; }
    static VXSystemSettingsNavigationDestination passwordOptions() { return {Kind::passwordOptions, std::nullopt}; }
    static VXSystemSettingsNavigationDestination recentlyDeleted(VXRecentlyDeletedAccountsSource source = VXRecentlyDeletedAccountsSource::all()) {
        return {Kind::recentlyDeleted, std::move(source)};
    }
    // The list a recently deleted page shows; null for the other pages.
    const VXRecentlyDeletedAccountsSource* recentlyDeletedSource() const {
        return kind == Kind::recentlyDeleted && source ? &*source : nullptr;
    }
    friend bool operator==(const VXSystemSettingsNavigationDestination&, const VXSystemSettingsNavigationDestination&) = default;
};
