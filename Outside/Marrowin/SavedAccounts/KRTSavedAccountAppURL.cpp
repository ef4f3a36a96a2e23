#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"

#include <algorithm>
#include <cctype>

namespace {

// Reverse-DNS identifiers, with an optional team prefix: letters, digits, '.', '-' and '_'.
bool isAppID(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == '_';
    });
}

}  // namespace

std::optional<std::string> KRTSavedAccountAppURL::appIDFromAppURL(const outside::URL& url) {
    if (url.scheme() != scheme || !url.host() || !isAppID(*url.host())) return std::nullopt;
    return *url.host();
}

std::optional<std::string> KRTSavedAccountAppURL::appNameFromAppURL(const outside::URL& url) {
    if (!appIDFromAppURL(url)) return std::nullopt;
    for (const auto& item : url.queryItems()) {
        if (item.name == "name" && item.value && !item.value->empty()) return item.value;
    }
    return std::nullopt;
}

std::optional<outside::URL> KRTSavedAccountAppURL::appURLForURLString(std::string_view text) {
    auto url = outside::URL::parse(text);
    if (!url || !appIDFromAppURL(*url)) return std::nullopt;
    return url;
}

bool KRTSavedAccountAppURL::isAppURLString(std::string_view text) { return appURLForURLString(text).has_value(); }

std::optional<outside::URL> KRTSavedAccountAppURL::appURLForAppID(std::string_view appID, std::optional<std::string_view> name) {
    if (!isAppID(appID)) return std::nullopt;
    std::string text = std::string(scheme) + "://" + std::string(appID);
    if (name && !name->empty()) text += "?name=" + outside::percentEncode(*name, outside::URLCharacterSet::QueryItem);
    return outside::URL::parse(text);
}
