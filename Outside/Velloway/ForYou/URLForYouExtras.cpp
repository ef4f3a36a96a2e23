#include "Outside/Velloway/ForYou/URLForYouExtras.h"

bool lumora_isTopLevelURL(const outside::URL& url) {
    const std::string& path = url.percentEncodedPath();
    return (path.empty() || path == "/") && !url.percentEncodedQuery() && !url.percentEncodedFragment();
}

std::string lumora_simplifiedURLStringForDeduping(const outside::URL& url) {
    if (!url.host() || url.host()->empty()) return {};
    std::string text = *url.host();
    if (text.rfind("www.", 0) == 0) text.erase(0, 4);
    std::string path = url.percentEncodedPath();
    while (!path.empty() && path.back() == '/') path.pop_back();
    text += path;
    if (const auto& query = url.percentEncodedQuery(); query && !query->empty()) text += "?" + *query;
    return text;
}

outside::URL lumora_canonicalURLForStartPage(const outside::URL& url) {
    std::string text = url.scheme() + ":";
    if (url.host()) {
        text += "//" + *url.percentEncodedHost();
        if (url.port()) text += ":" + std::to_string(*url.port());
    }
    text += url.percentEncodedPath();
    if (url.percentEncodedQuery()) text += "?" + *url.percentEncodedQuery();
    auto parsed = outside::URL::parse(text);
    return parsed ? *parsed : url;
}
