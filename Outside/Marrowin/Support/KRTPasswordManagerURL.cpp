#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"

#include "Outside/Base/AsciiCase.h"

#include "Outside/Base/URLComponents.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

namespace {

// Everything but the unreserved characters is escaped, so that no value can look like a
// delimiter of the fragment or of a URL reference ("?", "/", ":", "&", "=").
std::string escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool names(const KRTPasswordManagerURL::Parameters& parameters, std::string_view resource) {
    auto it = parameters.find(KRTPasswordManagerURLResourceKey);
    return it != parameters.end() && it->second == resource;
}

}  // namespace

outside::URL KRTOngoingSharingInvitationFallbackURL() { return KRTPasswordManagerURL::passwordManagerURL(); }

std::optional<std::string> KRTPasswordManagerURL::resourceSpecifierEncodedKey(std::string_view key, std::string_view value) {
    if (key.empty()) return std::nullopt;
    return escaped(key) + "=" + escaped(value);
}

outside::URL KRTPasswordManagerURL::passwordManagerURL() {
    return passwordManagerURLWithParameters(std::vector<std::pair<std::string, std::string>>{});
}

outside::URL KRTPasswordManagerURL::passwordManagerURLWithParameters(const std::vector<std::pair<std::string, std::string>>& parameters) {
    std::string text = "https://" + std::string(KRTPasswordManagerUniversalLinkDomain) + std::string(KRTPasswordManagerUniversalLinkAppPath);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        text += i == 0 ? "#" : "&";
        text += escaped(parameters[i].first) + "=" + escaped(parameters[i].second);
    }
    return *outside::URL::parse(text);  // constants and encoded parameters: always a URL
}

outside::URL KRTPasswordManagerURL::passwordManagerURLForRecentlyDeleted() {
    return passwordManagerURLWithParameters({{std::string(KRTPasswordManagerURLResourceKey), std::string(KRTPasswordManagerResourceRecentlyDeleted)}});
}

outside::URL KRTPasswordManagerURL::passwordManagerURLForGroupWithID(std::string_view groupID) {
    return passwordManagerURLWithParameters({{std::string(KRTPasswordManagerURLSharingGroupIDKey), std::string(groupID)}});
}

std::optional<outside::URL> KRTPasswordManagerURL::urlForDetailViewOfSavedAccount(const KRTSavedAccount& account) {
    if (account.uniqueIdentifierView().empty()) return std::nullopt;
    return passwordManagerURLWithParameters({{std::string(KRTPasswordManagerURLShowDetailsKey), account.stableID().encoded()}});
}

std::optional<outside::URL> KRTPasswordManagerURL::urlForDetailViewOfWiFiNetworkIdentifier(std::string_view networkIdentifier) {
    if (networkIdentifier.empty()) return std::nullopt;
    return passwordManagerURLWithParameters({{std::string(KRTPasswordManagerURLShowWiFiDetailsKey), std::string(networkIdentifier)}});
}

bool KRTPasswordManagerURL::urlIsPasswordManagerURL(const outside::URL& url) {
    const auto scheme = outside::asciiLowercase(url.scheme());
    return (scheme == "https" || scheme == "http") && url.host() && outside::asciiLowercase(*url.host()) == KRTPasswordManagerUniversalLinkDomain &&
           url.path() == KRTPasswordManagerUniversalLinkAppPath;
}

std::optional<KRTPasswordManagerURL::Parameters> KRTPasswordManagerURL::dictionaryWithPasswordManagerURL(const outside::URL& url) {
    if (!urlIsPasswordManagerURL(url)) return std::nullopt;
    Parameters parameters;
    std::string_view fragment = url.percentEncodedFragment() ? std::string_view(*url.percentEncodedFragment()) : std::string_view();
    if (!fragment.empty() && fragment.front() == '?') fragment.remove_prefix(1);
    while (!fragment.empty()) {
        const auto end = fragment.find('&');
        const std::string_view item = fragment.substr(0, end);
        fragment = end == std::string_view::npos ? std::string_view() : fragment.substr(end + 1);
        if (item.empty()) continue;
        const auto equals = item.find('=');
        auto name = outside::percentDecode(item.substr(0, equals));
        auto value = equals == std::string_view::npos ? std::optional<std::string>("") : outside::percentDecode(item.substr(equals + 1));
        if (!name || !value) return std::nullopt;  // a broken escape: not a link of ours
        parameters.emplace(std::move(*name), std::move(*value));
    }
    return parameters;
}

std::optional<std::string> KRTPasswordManagerURL::valueForPasswordManagerURL(const outside::URL& url, std::string_view key) {
    auto parameters = dictionaryWithPasswordManagerURL(url);
    if (!parameters) return std::nullopt;
    auto it = parameters->find(key);
    return it == parameters->end() ? std::nullopt : std::optional(it->second);
}

bool KRTPasswordManagerURL::isPasswordManagerKinshareGroupSetupURL(const outside::URL& url) {
    return valueForPasswordManagerURL(url, KRTPasswordManagerURLKinshareGroupSetupKey) == KRTPasswordManagerURLTrue;
}

bool KRTPasswordManagerURL::isPasswordManagerVerificationCodesURL(const outside::URL& url) {
    auto parameters = dictionaryWithPasswordManagerURL(url);
    return parameters && names(*parameters, KRTPasswordManagerResourceVerificationCodes);
}

bool KRTPasswordManagerURL::isPasswordManagerSecurityRecommendationsResourceDictionary(const Parameters& p) {
    return names(p, KRTPasswordManagerResourceSecurityRecommendations);
}
bool KRTPasswordManagerURL::isPasswordManagerPasswordOptionsResourceDictionary(const Parameters& p) {
    return names(p, KRTPasswordManagerResourcePasswordOptions);
}
bool KRTPasswordManagerURL::isPasswordManagerRecentlyDeletedResourceDictionary(const Parameters& p) {
    return names(p, KRTPasswordManagerResourceRecentlyDeleted);
}
bool KRTPasswordManagerURL::isPasswordManagerPasskeysResourceDictionary(const Parameters& p) {
    return names(p, KRTPasswordManagerResourcePasskeys);
}
bool KRTPasswordManagerURL::isOtpauthResourceDictionary(const Parameters& p) { return names(p, KRTPasswordManagerResourceOTPAuth); }
bool KRTPasswordManagerURL::isOtpauthMigrationResourceDictionary(const Parameters& p) {
    return names(p, KRTPasswordManagerResourceOTPAuthMigration);
}
bool KRTPasswordManagerURL::isPasswordManagerGeneratedVorerodidResourceDictionary(const Parameters& p) {
    return names(p, KRTPasswordManagerResourceGeneratedVorerodid);
}
bool KRTPasswordManagerURL::isPasswordManagerAutomaticPasswordUpgradesDictionary(const Parameters& p) {
    return names(p, KRTPasswordManagerResourceAutomaticPasswordUpgrades);
}

std::optional<outside::URL> KRTPasswordManagerURL::passwordManagerURLWithDictionary(const outside::Value::Dictionary& dictionary) {
    std::map<std::string, std::string> sorted;
    for (const auto& [key, value] : dictionary) {
        const std::string* text = value.asString();
        if (!text) return std::nullopt;
        sorted[key] = *text;
    }
    return passwordManagerURLWithParameters(std::vector<std::pair<std::string, std::string>>(sorted.begin(), sorted.end()));
}

outside::URL KRTPasswordManagerURL::passwordManagerURLWithPrefsURL(const outside::URL& prefsURL) {
    // Settings links carry their items in the query, or (as "prefs:root=X&path=Y") in the path.
    std::map<std::string, std::string> parameters;
    std::string_view text = prefsURL.percentEncodedQuery() ? std::string_view(*prefsURL.percentEncodedQuery())
                                                           : std::string_view(prefsURL.percentEncodedPath());
    while (!text.empty()) {
        auto amp = text.find('&');
        auto item = text.substr(0, amp);
        auto eq = item.find('=');
        auto name = outside::percentDecode(item.substr(0, eq));
        auto value = eq == std::string_view::npos ? std::optional<std::string>("") : outside::percentDecode(item.substr(eq + 1));
        if (name && value && !name->empty() && (eq != std::string_view::npos || prefsURL.percentEncodedQuery())) {
            parameters[*name] = *value;
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return passwordManagerURLWithParameters(std::vector<std::pair<std::string, std::string>>(parameters.begin(), parameters.end()));
}

std::optional<std::map<std::string, std::string>> KRTPasswordManagerURL::parametersFromURL(const outside::URL& url) {
    auto parameters = dictionaryWithPasswordManagerURL(url);
    if (!parameters) return std::nullopt;
    return std::map<std::string, std::string>(parameters->begin(), parameters->end());
}
