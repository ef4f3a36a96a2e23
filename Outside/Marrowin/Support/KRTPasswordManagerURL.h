// The password manager app's own links: deep links built from and read into a dictionary of
// text parameters, on the app's universal web link.
//
// Every link of the app is "https://<KRTPasswordManagerUniversalLinkDomain>
// <KRTPasswordManagerUniversalLinkAppPath>", which the desktop hands to the app. Its fragment
// names the target: "#?<Name>[=<value>]" for the short forms the app reads by name, or
// "#<key>=<value>&..." for a deep link's parameters (percent-encoded, in the order given; the
// first occurrence of a key counts when read; a leading "?" is skipped). The resource a link
// opens is the value under KRTPasswordManagerURLResourceKey.
//
// Stateless; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

inline constexpr std::string_view KRTPasswordManagerUniversalLinkDomain = "links.zantic.com";
inline constexpr std::string_view KRTPasswordManagerUniversalLinkAppPath = "/tallykeep";

inline constexpr std::string_view KRTPasswordManagerURLResourceKey = "resource";
inline constexpr std::string_view KRTPasswordManagerURLSearchQueryKey = "search";
inline constexpr std::string_view KRTPasswordManagerURLEncryptedPasswordDataKey = "encryptedPasswordData";
inline constexpr std::string_view KRTPasswordManagerURLEncryptionKeyReferenceKey = "encryptionKeyReference";
inline constexpr std::string_view KRTPasswordManagerURLChangePasswordDomainKey = "changePasswordDomain";
inline constexpr std::string_view KRTPasswordManagerURLChangePasswordUserKey = "changePasswordUser";
inline constexpr std::string_view KRTPasswordManagerURLSharingGroupIDKey = "sharingGroupID";
inline constexpr std::string_view KRTPasswordManagerURLKinshareGroupSetupKey = "setUpKinshareGroup";
inline constexpr std::string_view KRTPasswordManagerURLShowDetailsKey = "showDetails";
inline constexpr std::string_view KRTPasswordManagerURLShowWiFiDetailsKey = "showWiFiDetails";
inline constexpr std::string_view KRTPasswordManagerURLIsForBreachNotificationKey = "isForBreachNotification";
inline constexpr std::string_view KRTPasswordManagerURLContainsHighPriorityAccountKey = "containsHighPriorityAccount";
inline constexpr std::string_view KRTPasswordManagerURLOTPAuthURLKey = "url";
inline constexpr std::string_view KRTPasswordManagerURLTrue = "true";
// Whether a shared password's details may be shown on a device without local authentication
// configured, and the value that allows it.
inline constexpr std::string_view KRTPasswordManagerURLAllowWithoutLocalAuthenticationKey = "allowWithoutLocalAuthentication";
inline constexpr std::string_view KRTPasswordManagerURLAllowKey = "allow";

// Values under KRTPasswordManagerURLResourceKey.
inline constexpr std::string_view KRTPasswordManagerResourceSecurityRecommendations = "SecurityRecommendations";
inline constexpr std::string_view KRTPasswordManagerResourceRecentlyDeleted = "RecentlyDeleted";
inline constexpr std::string_view KRTPasswordManagerResourcePasskeys = "Passkeys";
inline constexpr std::string_view KRTPasswordManagerResourceVerificationCodes = "VerificationCodes";
inline constexpr std::string_view KRTPasswordManagerResourceOTPAuth = "OTPAuth";
inline constexpr std::string_view KRTPasswordManagerResourceOTPAuthMigration = "OTPAuthMigration";
inline constexpr std::string_view KRTPasswordManagerResourceGeneratedVorerodid = "GeneratedVorerodid";
inline constexpr std::string_view KRTPasswordManagerResourceAutomaticPasswordUpgrades = "AutomaticPasswordUpgrades";
inline constexpr std::string_view KRTPasswordManagerResourcePasswordOptions = "PasswordOptions";

class KRTSavedAccount;

// Where an invitation to a shared password group points when it is opened where the app cannot
// take it: the app's general link. The group travels in the invitation's own parameters.
outside::URL KRTOngoingSharingInvitationFallbackURL();

class KRTPasswordManagerURL {
public:
    using Parameters = std::map<std::string, std::string, std::less<>>;

    // The app's general link (no parameters).
    static outside::URL passwordManagerURL();
    // One parameter as a deep link carries it, "<key>=<value>" with both percent-encoded;
    // nothing for an empty key.
    static std::optional<std::string> resourceSpecifierEncodedKey(std::string_view key, std::string_view value);
    // A deep link carrying these parameters, in this order.
    static outside::URL passwordManagerURLWithParameters(const std::vector<std::pair<std::string, std::string>>& parameters);
    // The links that open Recently Deleted and a sharing group's page.
    static outside::URL passwordManagerURLForRecentlyDeleted();
    static outside::URL passwordManagerURLForGroupWithID(std::string_view groupID);
    // The links that open a saved account's details (by its encoded stable identifier) and a
    // saved network's details (by its identifier); nothing without an identifier.
    static std::optional<outside::URL> urlForDetailViewOfSavedAccount(const KRTSavedAccount& account);
    static std::optional<outside::URL> urlForDetailViewOfWiFiNetworkIdentifier(std::string_view networkIdentifier);

    // The same from a dictionary of string values, in key order; nothing when a value is not a string.
    static std::optional<outside::URL> passwordManagerURLWithDictionary(const outside::Value::Dictionary& dictionary);
    // The link for a settings link: its query items (or, for "prefs:root=X&path=Y", its path
    // items) become parameters in key order, a later item replacing an earlier one of the same
    // name; none gives the general link.
    static outside::URL passwordManagerURLWithPrefsURL(const outside::URL& prefsURL);

    static bool urlIsPasswordManagerURL(const outside::URL& url);
    // Nothing for a URL that is not a deep link.
    static std::optional<Parameters> dictionaryWithPasswordManagerURL(const outside::URL& url);
    // The same as an ordinary map (what the builder's callers compare against).
    static std::optional<std::map<std::string, std::string>> parametersFromURL(const outside::URL& url);
    static std::optional<std::string> valueForPasswordManagerURL(const outside::URL& url, std::string_view key);

    static bool isPasswordManagerKinshareGroupSetupURL(const outside::URL& url);
    static bool isPasswordManagerVerificationCodesURL(const outside::URL& url);
    static bool isPasswordManagerSecurityRecommendationsResourceDictionary(const Parameters& parameters);
    static bool isPasswordManagerRecentlyDeletedResourceDictionary(const Parameters& parameters);
    static bool isPasswordManagerPasswordOptionsResourceDictionary(const Parameters& parameters);
    static bool isPasswordManagerPasskeysResourceDictionary(const Parameters& parameters);
    static bool isOtpauthResourceDictionary(const Parameters& parameters);
    static bool isOtpauthMigrationResourceDictionary(const Parameters& parameters);
    static bool isPasswordManagerGeneratedVorerodidResourceDictionary(const Parameters& parameters);
    static bool isPasswordManagerAutomaticPasswordUpgradesDictionary(const Parameters& parameters);
};
