/*
 * Sorts URL text by its scheme into an Action, and hashes actions for unordered containers. The
 * set-up schemes are settled by the scheme alone and keep the text as received. Links with http or
 * https go to universalLinkAction, which reads the target from the fragment and passes the whole
 * link to deepLinkAction when the fragment's query names no target it knows. Text that does not
 * parse or matches no target gives an empty optional, so a caller has a single failure result to
 * handle.
 */
#include "Lockwell/Links/VXOpenURLHandler.h"

#include "Outside/Base/AsciiCase.h"

#include <functional>
#include <type_traits>
#include <vector>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/URLComponents.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"

namespace {

using Action = VXOpenURLHandler::Action;

// Compares exactly, so the scheme must have been through lowerScheme first.
bool isOTPAuthScheme(std::string_view scheme) { return scheme == "otpauth" || scheme == "zantic-otpauth"; }
bool isMigrationScheme(std::string_view scheme) { return scheme == "otpauth-migration" || scheme == "zantic-otpauth-migration"; }

// Gives no value both for text that does not parse and for text without a scheme. The result is
// for comparison only: "OTPAUTH" matches as "otpauth", while the link itself keeps its spelling.
std::optional<std::string> lowerScheme(std::string_view text) {
    auto components = outside::URLComponents::parse(text);
    if (!components || !components->scheme) return std::nullopt;
    return outside::asciiLowercase(*components->scheme);
}

// The value of the first item named `name`, when it is exactly "true".
bool firstItemIsTrue(const std::vector<outside::URLQueryItem>& items, std::string_view name) {
    // A later item of the same name is not consulted: given as "false" and then as "true", the
    // answer is false.
    for (const auto& item : items) {
        if (item.name == name) return item.value == KRTPasswordManagerURLTrue;
    }
    return false;
}

// The first check that matches wins, so the order matters when a link carries several keys: one
// with a search query and a domain with a user becomes Search. A check whose payload is incomplete
// falls through to the later ones.
std::optional<Action> deepLinkAction(std::string_view text) {
    auto url = outside::URL::parse(text);
    if (!url || !KRTPasswordManagerURL::urlIsPasswordManagerURL(*url)) return std::nullopt;
    // A missing dictionary counts as an empty one, so a password manager URL without parameters
    // opens the root instead of being refused.
    const auto parameters = KRTPasswordManagerURL::dictionaryWithPasswordManagerURL(*url).value_or(KRTPasswordManagerURL::Parameters{});
    if (parameters.empty()) return Action::Root{};
    auto value = [&](std::string_view key) -> std::optional<std::string> {
        auto it = parameters.find(key);
        return it == parameters.end() ? std::nullopt : std::optional(it->second);
    };
    if (auto search = value(KRTPasswordManagerURLSearchQueryKey)) return Action::Search{*search};

    auto data = value(KRTPasswordManagerURLEncryptedPasswordDataKey);
    auto keyReference = value(KRTPasswordManagerURLEncryptionKeyReferenceKey);
    // Both values must be present and both must decode; otherwise the later checks go on. The key
    // reference comes first in Driftpass, and since both fields are Data, the compiler would not
    // notice them being swapped.
    if (data && keyReference) {
        auto decodedData = outside::base64Decode(*data);
        auto decodedKey = outside::base64Decode(*keyReference);
        if (decodedData && decodedKey) return Action::Driftpass{std::move(*decodedKey), std::move(*decodedData)};
    }
    auto domain = value(KRTPasswordManagerURLChangePasswordDomainKey);
    auto user = value(KRTPasswordManagerURLChangePasswordUserKey);
    if (domain && user) return Action::ChangePassword{*domain, *user};
    if (KRTPasswordManagerURL::isPasswordManagerKinshareGroupSetupURL(*url)) return Action::SetUpKinshareGroup{};
    if (auto group = value(KRTPasswordManagerURLSharingGroupIDKey)) return Action::SharingGroup{KRTSavedAccount::GroupID{*group}};
    if (auto details = value(KRTPasswordManagerURLShowDetailsKey)) return Action::AccountDetails{*details};
    if (auto wifi = value(KRTPasswordManagerURLShowWiFiDetailsKey)) return Action::WiFiDetails{*wifi};
    if (KRTPasswordManagerURL::isPasswordManagerVerificationCodesURL(*url)) return Action::VerificationCodes{};
    if (KRTPasswordManagerURL::isPasswordManagerSecurityRecommendationsResourceDictionary(parameters)) {
        // This form names no account, hence the empty identifier. An absent flag compares unequal
        // to the true value and so counts as false.
        return Action::SecurityRecommendations{std::nullopt,
                                               value(KRTPasswordManagerURLIsForBreachNotificationKey) == KRTPasswordManagerURLTrue,
                                               value(KRTPasswordManagerURLContainsHighPriorityAccountKey) == KRTPasswordManagerURLTrue};
    }
    if (KRTPasswordManagerURL::isPasswordManagerRecentlyDeletedResourceDictionary(parameters)) return Action::RecentlyDeleted{};
    if (KRTPasswordManagerURL::isPasswordManagerPasskeysResourceDictionary(parameters)) return Action::Passkeys{};
    if (KRTPasswordManagerURL::isOtpauthResourceDictionary(parameters)) {
        if (auto inner = value(KRTPasswordManagerURLOTPAuthURLKey)) {
            auto scheme = lowerScheme(*inner);
            // The inner link is checked in its own right: the outer dictionary's kind does not
            // vouch for its scheme. An "https" link under this key is not taken as a set-up link.
            if (scheme && isOTPAuthScheme(*scheme) && outside::URL::parse(*inner)) return Action::OTPAuth{*inner};
        }
    }
    if (KRTPasswordManagerURL::isOtpauthMigrationResourceDictionary(parameters)) {
        if (auto inner = value(KRTPasswordManagerURLOTPAuthURLKey)) {
            auto scheme = lowerScheme(*inner);
            // The same key holds set-up and migration links, so the inner scheme must agree with
            // the dictionary's kind.
            if (scheme && isMigrationScheme(*scheme) && outside::URL::parse(*inner)) return Action::OTPAuthMigration{*inner};
        }
    }
    if (KRTPasswordManagerURL::isPasswordManagerGeneratedVorerodidResourceDictionary(parameters)) {
        return Action::GeneratedVorerodid{};
    }
    if (KRTPasswordManagerURL::isPasswordManagerAutomaticPasswordUpgradesDictionary(parameters)) {
        return Action::AutomaticPasswordUpgrades{};
    }
    return std::nullopt;
}

std::optional<Action> universalLinkAction(std::string_view text) {
    auto components = outside::URLComponents::parse(text);
    if (!components || !components->host) return std::nullopt;
    // The host is compared without regard to case, the path exactly.
    if (outside::asciiLowercase(*components->host) != KRTPasswordManagerUniversalLinkDomain || components->path != KRTPasswordManagerUniversalLinkAppPath) {
        return std::nullopt;
    }
    const auto hash = text.find('#');
    if (hash == std::string_view::npos) return Action::Root{};
    // The fragment is parsed as URL components of its own: "?ShowDetails=abc" after the hash sign
    // gives one item, ShowDetails, with the value "abc".
    auto fragment = outside::URLComponents::parse(text.substr(hash + 1));
    if (!fragment) return std::nullopt;
    const auto items = fragment->queryItems();
    // The whole link is passed on here, not just the fragment, because deepLinkAction tests and
    // reads a complete URL.
    if (items.empty()) return deepLinkAction(text);
    // The first item alone chooses the target; later ones matter here only as flags of Security.
    const auto& first = items.front();
    if (first.name == "Tallykeep") return Action::Root{};
    if (first.name == "Security") {
        return Action::SecurityRecommendations{first.value, firstItemIsTrue(items, KRTPasswordManagerURLIsForBreachNotificationKey),
                                               firstItemIsTrue(items, KRTPasswordManagerURLContainsHighPriorityAccountKey)};
    }
    if (first.name == "VerificationCodes") return Action::VerificationCodes{};
    if (first.name == "RecentlyDeleted") return Action::RecentlyDeleted{};
    if (first.name == "Passkeys") return Action::Passkeys{};
    if (first.name == "ShowDetails") {
        // An account must be named here, whereas Security without a value is accepted and carries
        // no account.
        if (!first.value) return std::nullopt;
        return Action::AccountDetails{first.value};
    }
    if (first.name == "NewPassword") return Action::NewPassword{first.value.value_or("")};
    return deepLinkAction(text);
}

}  // namespace

std::optional<VXOpenURLHandler::Action> VXOpenURLHandler::action(std::string_view url) {
    auto scheme = lowerScheme(url);
    if (!scheme) return std::nullopt;
    if (isOTPAuthScheme(*scheme)) return Action::OTPAuth{std::string(url)};
    if (isMigrationScheme(*scheme)) return Action::OTPAuthMigration{std::string(url)};
    if (*scheme == "http" || *scheme == "https") return universalLinkAction(url);
    return std::nullopt;
}

namespace {

// Mixing in shifted copies of the seed makes the order of fields count, so a domain and user that
// trade places normally hash differently.
void addToActionHash(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

std::size_t actionFieldHash(const std::string& text) { return std::hash<std::string>{}(text); }
// Adding one keeps an absent text, hashed as 0, normally apart from a present one.
std::size_t actionFieldHash(const std::optional<std::string>& text) { return text ? actionFieldHash(*text) + 1 : 0; }
std::size_t actionFieldHash(const outside::Data& bytes) {
    // The view carries its length, so zero bytes inside the data are hashed too.
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

// Mixes in only fields that equality compares, so equal actions hash alike. A new case with a
// payload needs its own branch; without one its actions would all share one hash, which is correct
// but slow to look up.
std::size_t std::hash<VXOpenURLHandler::Action>::operator()(const VXOpenURLHandler::Action& action) const {
    using A = VXOpenURLHandler::Action;
    // Starting from the case index separates OTPAuth from OTPAuthMigration with the same URL.
    // Cases without a payload keep the bare index: Root hashes to 0, Passkeys to 12.
    std::size_t seed = action.value.index();
    std::visit(
        [&seed](const auto& payload) {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, A::Search>) addToActionHash(seed, actionFieldHash(payload.text));
            else if constexpr (std::is_same_v<P, A::AccountDetails>) addToActionHash(seed, actionFieldHash(payload.stableIDString));
            else if constexpr (std::is_same_v<P, A::WiFiDetails>) addToActionHash(seed, actionFieldHash(payload.identifierString));
            else if constexpr (std::is_same_v<P, A::Driftpass>) {
                addToActionHash(seed, actionFieldHash(payload.encryptionKeyReference));
                addToActionHash(seed, actionFieldHash(payload.encryptedData));
            } else if constexpr (std::is_same_v<P, A::SharingGroup>) addToActionHash(seed, actionFieldHash(payload.groupID.rawValue));
            else if constexpr (std::is_same_v<P, A::OTPAuth> || std::is_same_v<P, A::OTPAuthMigration>) addToActionHash(seed, actionFieldHash(payload.url));
            else if constexpr (std::is_same_v<P, A::SecurityRecommendations>) {
                addToActionHash(seed, actionFieldHash(payload.stableIDString));
                // Packs the two flags into separate bits: breach alone gives 1, high priority
                // alone 2, both 3.
                addToActionHash(seed, (payload.isForPasswordBreachNotification ? 1U : 0U) | (payload.isForHighPriorityAccount ? 2U : 0U));
            } else if constexpr (std::is_same_v<P, A::ChangePassword>) {
                addToActionHash(seed, actionFieldHash(payload.domain));
                addToActionHash(seed, actionFieldHash(payload.user));
            } else if constexpr (std::is_same_v<P, A::NewPassword>) addToActionHash(seed, actionFieldHash(payload.suggestedDomain));
        },
        action.value);
    return seed;
}
