#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"

#include <cstdlib>

#include "Outside/Base/URLComponents.h"

outside::URL KRTPasswordManagerURL::passwordManagerURL() {
    static const auto plain = *outside::URL::parse(std::string(scheme) + "://");
    return plain;
}

outside::URL KRTPasswordManagerURL::passwordManagerURLWithParameters(const std::map<std::string, std::string>& parameters) {
    if (parameters.empty()) return passwordManagerURL();
    outside::URLComponents c;
    c.scheme = std::string(scheme);
    c.host = std::string();
    std::vector<outside::URLQueryItem> items;
    for (const auto& [k, v] : parameters) items.push_back({k, v});
    c.setQueryItems(items);
    auto url = c.url();
    // Every parameter is percent-encoded, so the components always form a link.
    if (!url) std::abort();
    return *url;
}

std::optional<outside::URL> KRTPasswordManagerURL::passwordManagerURLWithDictionary(const outside::Value::Dictionary& dictionary) {
    std::map<std::string, std::string> parameters;
    for (const auto& [key, value] : dictionary) {
        const std::string* text = value.asString();
        if (!text) return std::nullopt;
        parameters[key] = *text;
    }
    return passwordManagerURLWithParameters(parameters);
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
    return passwordManagerURLWithParameters(parameters);
}

std::optional<std::map<std::string, std::string>> KRTPasswordManagerURL::parametersFromURL(const outside::URL& url) {
    if (url.scheme() != scheme) return std::nullopt;
    std::map<std::string, std::string> parameters;
    for (const auto& item : url.queryItems()) parameters[item.name] = item.value.value_or("");
    return parameters;
}
