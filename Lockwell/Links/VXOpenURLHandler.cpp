#include "Lockwell/Links/VXOpenURLHandler.h"

#include "Outside/Base/AsciiCase.h"

#include <vector>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/URLComponents.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"

namespace {

using Action = VXOpenURLHandler::Action;
using Case = Action::Case;

bool isOTPAuthScheme(std::string_view scheme) { return scheme == "otpauth" || scheme == "zantic-otpauth"; }
bool isMigrationScheme(std::string_view scheme) { return scheme == "otpauth-migration" || scheme == "zantic-otpauth-migration"; }

std::optional<std::string> lowerScheme(std::string_view text) {
    auto components = outside::URLComponents::parse(text);
    if (!components || !components->scheme) return std::nullopt;
    return outside::asciiLowercase(*components->scheme);
}

// The value of the first item named `name`, when it is exactly "true".
bool firstItemIsTrue(const std::vector<outside::URLQueryItem>& items, std::string_view name) {
    for (const auto& item : items) {
        if (item.name == name) return item.value == KRTPasswordManagerURLTrue;
    }
    return false;
}

std::optional<Action> deepLinkAction(std::string_view text) {
    auto url = outside::URL::parse(text);
    if (!url || !KRTPasswordManagerURL::urlIsPasswordManagerURL(*url)) return std::nullopt;
    const auto parameters = KRTPasswordManagerURL::dictionaryWithPasswordManagerURL(*url).value_or(KRTPasswordManagerURL::Parameters{});
    if (parameters.empty()) return Action::make(Case::root);
    auto value = [&](std::string_view key) -> std::optional<std::string> {
        auto it = parameters.find(key);
        return it == parameters.end() ? std::nullopt : std::optional(it->second);
    };
    if (auto search = value(KRTPasswordManagerURLSearchQueryKey)) return Action::make(Case::search, *search);

    auto data = value(KRTPasswordManagerURLEncryptedPasswordDataKey);
    auto keyReference = value(KRTPasswordManagerURLEncryptionKeyReferenceKey);
    if (data && keyReference) {
        auto decodedData = outside::base64Decode(*data);
        auto decodedKey = outside::base64Decode(*keyReference);
        if (decodedData && decodedKey) {
            Action a = Action::make(Case::driftpass);
            a.encryptionKeyReference = *decodedKey;
            a.encryptedData = *decodedData;
            return a;
        }
    }
    auto domain = value(KRTPasswordManagerURLChangePasswordDomainKey);
    auto user = value(KRTPasswordManagerURLChangePasswordUserKey);
    if (domain && user) {
        Action a = Action::make(Case::changePassword, *domain);
        a.user = *user;
        return a;
    }
    if (KRTPasswordManagerURL::isPasswordManagerKinshareGroupSetupURL(*url)) return Action::make(Case::setUpKinshareGroup);
    if (auto group = value(KRTPasswordManagerURLSharingGroupIDKey)) {
        Action a = Action::make(Case::sharingGroup);
        a.groupID = KRTSavedAccount::GroupID{*group};
        return a;
    }
    if (auto details = value(KRTPasswordManagerURLShowDetailsKey)) return Action::make(Case::accountDetails, *details);
    if (auto wifi = value(KRTPasswordManagerURLShowWiFiDetailsKey)) return Action::make(Case::wifiDetails, *wifi);
    if (KRTPasswordManagerURL::isPasswordManagerVerificationCodesURL(*url)) return Action::make(Case::verificationCodes);
    if (KRTPasswordManagerURL::isPasswordManagerSecurityRecommendationsResourceDictionary(parameters)) {
        Action a = Action::make(Case::securityRecommendations);
        a.isForPasswordBreachNotification = value(KRTPasswordManagerURLIsForBreachNotificationKey) == KRTPasswordManagerURLTrue;
        a.isForHighPriorityAccount = value(KRTPasswordManagerURLContainsHighPriorityAccountKey) == KRTPasswordManagerURLTrue;
        return a;
    }
    if (KRTPasswordManagerURL::isPasswordManagerRecentlyDeletedResourceDictionary(parameters)) return Action::make(Case::recentlyDeleted);
    if (KRTPasswordManagerURL::isPasswordManagerPasskeysResourceDictionary(parameters)) return Action::make(Case::passkeys);
    if (KRTPasswordManagerURL::isOtpauthResourceDictionary(parameters)) {
        if (auto inner = value(KRTPasswordManagerURLOTPAuthURLKey)) {
            auto scheme = lowerScheme(*inner);
            if (scheme && isOTPAuthScheme(*scheme) && outside::URL::parse(*inner)) return Action::make(Case::otpAuth, *inner);
        }
    }
    if (KRTPasswordManagerURL::isOtpauthMigrationResourceDictionary(parameters)) {
        if (auto inner = value(KRTPasswordManagerURLOTPAuthURLKey)) {
            auto scheme = lowerScheme(*inner);
            if (scheme && isMigrationScheme(*scheme) && outside::URL::parse(*inner)) return Action::make(Case::otpAuthMigration, *inner);
        }
    }
    if (KRTPasswordManagerURL::isPasswordManagerGeneratedVorerodidResourceDictionary(parameters)) {
        return Action::make(Case::generatedVorerodid);
    }
    if (KRTPasswordManagerURL::isPasswordManagerAutomaticPasswordUpgradesDictionary(parameters)) {
        return Action::make(Case::automaticPasswordUpgrades);
    }
    return std::nullopt;
}

std::optional<Action> universalLinkAction(std::string_view text) {
    auto components = outside::URLComponents::parse(text);
    if (!components || !components->host) return std::nullopt;
    if (outside::asciiLowercase(*components->host) != KRTPasswordManagerUniversalLinkDomain || components->path != KRTPasswordManagerUniversalLinkAppPath) {
        return std::nullopt;
    }
    const auto hash = text.find('#');
    if (hash == std::string_view::npos) return Action::make(Case::root);
    auto fragment = outside::URLComponents::parse(text.substr(hash + 1));
    if (!fragment) return std::nullopt;
    const auto items = fragment->queryItems();
    if (items.empty()) return deepLinkAction(text);
    const auto& first = items.front();
    if (first.name == "Tallykeep") return Action::make(Case::root);
    if (first.name == "Security") {
        Action a = Action::make(Case::securityRecommendations, first.value);
        a.isForPasswordBreachNotification = firstItemIsTrue(items, KRTPasswordManagerURLIsForBreachNotificationKey);
        a.isForHighPriorityAccount = firstItemIsTrue(items, KRTPasswordManagerURLContainsHighPriorityAccountKey);
        return a;
    }
    if (first.name == "VerificationCodes") return Action::make(Case::verificationCodes);
    if (first.name == "RecentlyDeleted") return Action::make(Case::recentlyDeleted);
    if (first.name == "Passkeys") return Action::make(Case::passkeys);
    if (first.name == "ShowDetails") {
        if (!first.value) return std::nullopt;
        return Action::make(Case::accountDetails, first.value);
    }
    if (first.name == "NewPassword") return Action::make(Case::newPassword, first.value.value_or(""));
    return deepLinkAction(text);
}

}  // namespace

std::optional<VXOpenURLHandler::Action> VXOpenURLHandler::action(std::string_view url) {
    auto scheme = lowerScheme(url);
    if (!scheme) return std::nullopt;
    if (isOTPAuthScheme(*scheme)) return Action::make(Case::otpAuth, std::string(url));
    if (isMigrationScheme(*scheme)) return Action::make(Case::otpAuthMigration, std::string(url));
    if (*scheme == "http" || *scheme == "https") return universalLinkAction(url);
    return std::nullopt;
}
