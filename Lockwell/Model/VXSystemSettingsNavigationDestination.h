// A page of the settings pane's navigation path: the password options, the security
// recommendations, the personal vorerodid, one shared group, the group invitations, a recently
// deleted list (of every account, the personal ones or one shared group) or one account's
// details. A plain value; a navigation path is a vector of them, from the pane's root on.
//
// Equal when the page and its value are equal (account identifiers compare as text, canonical
// equivalents alike); the hash follows the page's number, then its value. The coded form the
// settings host keeps is a keyed container with one key, the page's name, whose value is a
// keyed container: empty, or holding "_0" with the page's value (a group identifier as text,
// a recently deleted list in its own one-key form, an account identifier).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Lockwell/Model/VXRecentlyDeletedAccountsSource.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

inline constexpr std::string_view VXSystemSettingsNavigationDestinationDecodingErrorDomain = "VXSystemSettingsNavigationDestinationDecodingError";
// The coding path of a decoding error (an array of keys), and the type it was decoding.
inline constexpr std::string_view VXDecodingErrorCodingPathKey = "VXDecodingErrorCodingPath";
inline constexpr std::string_view VXDecodingErrorTypeKey = "VXDecodingErrorType";
enum class VXDecodingErrorCode : std::int64_t { typeMismatch = 0, keyNotFound = 1 };

struct VXSystemSettingsNavigationDestination {
    // In this order: the numbers the hash uses.
    enum class Kind { passwordOptions, securityRecommendations, myVorerodid, group, groupInvitations, recentlyDeleted, accountDetail };
    Kind kind = Kind::securityRecommendations;
    std::optional<VXRecentlyDeletedAccountsSource> source;  // recentlyDeleted only
    std::optional<KRTSavedAccount::GroupID> groupID;       // group only
    std::optional<std::string> accountID;                  // accountDetail only

    static VXSystemSettingsNavigationDestination passwordOptions() { return of(Kind::passwordOptions); }
    static VXSystemSettingsNavigationDestination securityRecommendations() { return of(Kind::securityRecommendations); }
    static VXSystemSettingsNavigationDestination myVorerodid() { return of(Kind::myVorerodid); }
    static VXSystemSettingsNavigationDestination group(KRTSavedAccount::GroupID id) { return {Kind::group, std::nullopt, std::move(id), std::nullopt}; }
    static VXSystemSettingsNavigationDestination groupInvitations() { return of(Kind::groupInvitations); }
    static VXSystemSettingsNavigationDestination recentlyDeleted(VXRecentlyDeletedAccountsSource source = VXRecentlyDeletedAccountsSource::all()) {
        return {Kind::recentlyDeleted, std::move(source), std::nullopt, std::nullopt};
    }
    static VXSystemSettingsNavigationDestination accountDetail(std::string accountID) {
        return {Kind::accountDetail, std::nullopt, std::nullopt, std::move(accountID)};
    }
    // A page without a value.
    static VXSystemSettingsNavigationDestination of(Kind kind) { return {kind, std::nullopt, std::nullopt, std::nullopt}; }
    // The list a recently deleted page shows; null for the other pages.
    const VXRecentlyDeletedAccountsSource* recentlyDeletedSource() const {
        return kind == Kind::recentlyDeleted && source ? &*source : nullptr;
    }

    outside::Value encoded() const;
    // Fails with a type mismatch "Invalid number of keys found, expected one." unless exactly
    // one page name is a key (other keys are ignored); a value of the wrong shape, or a
    // missing "_0", fails as such. A recently deleted list that does not decode fails with the
    // list's own error, passed on unchanged.
    static outside::Result<VXSystemSettingsNavigationDestination> decode(const outside::Value& value);

    std::size_t hash() const;
    friend bool operator==(const VXSystemSettingsNavigationDestination& a, const VXSystemSettingsNavigationDestination& b);
};

template <>
struct std::hash<VXSystemSettingsNavigationDestination> {
    std::size_t operator()(const VXSystemSettingsNavigationDestination& destination) const { return destination.hash(); }
};
