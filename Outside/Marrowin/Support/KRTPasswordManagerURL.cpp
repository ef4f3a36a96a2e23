#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"

#include "Outside/Base/URLComponents.h"

std::optional<outside::URL> KRTPasswordManagerURL::passwordManagerURLWithDictionary(const outside::Value::Dictionary& dictionary) {
    std::vector<outside::URLQueryItem> items;
    for (const auto& [key, value] : dictionary) {
        const std::string* text = value.asString();
        if (!text) return std::nullopt;
        items.push_back({key, *text});
    }
    outside::URLComponents components;
    components.scheme = std::string(KRTPasswordManagerURLScheme);
    components.host = "open";
    components.setQueryItems(items);
    return components.url();
}
