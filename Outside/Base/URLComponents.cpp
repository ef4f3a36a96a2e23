#include "Outside/Base/URLComponents.h"

namespace outside {

URLComponents::URLComponents(const URL& url) : URLComponents(url, true) {}

URLComponents::URLComponents(const URL& url, bool keepScheme)
    : scheme(keepScheme ? std::optional<std::string>(url.scheme()) : std::nullopt),
      user(url.user()),
      password(url.password()),
      host(url.host()),
      port(url.port()),
      path(url.path()),
      percentEncodedQuery(url.percentEncodedQuery()),
      fragment(url.fragment()) {}

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    if (auto url = URL::parse(text)) return URLComponents(*url);
    // Text with a scheme of its own that failed above stays refused.
    auto colon = text.find(':');
    if (colon != std::string_view::npos && colon < text.find_first_of("/?#")) return std::nullopt;
    // A relative reference: read it as the rest of a URL of a placeholder scheme without
    // special rules (so nothing is resolved or turned into a host), then drop the scheme.
    auto withScheme = URL::parse("x-reference:" + std::string(text));
    if (!withScheme) return std::nullopt;
    return URLComponents(*withScheme, false);
}

std::vector<URLQueryItem> URLComponents::queryItems() const {
    if (!percentEncodedQuery) return {};
    static const URL placeholder = *URL::parse("x-query:");
    return placeholder.withQuery(*percentEncodedQuery).queryItems();
}

void URLComponents::setQueryItems(const std::vector<URLQueryItem>& items) {
    if (items.empty()) {
        percentEncodedQuery.reset();
        return;
    }
    std::string query;
    for (const auto& item : items) {
        if (!query.empty()) query += '&';
        query += percentEncode(item.name, URLCharacterSet::QueryItem);
        if (item.value) {
            query += '=';
            query += percentEncode(*item.value, URLCharacterSet::QueryItem);
        }
    }
    percentEncodedQuery = std::move(query);
}

std::optional<URL> URLComponents::url() const {
    if (!scheme || scheme->empty()) return std::nullopt;
    for (std::size_t i = 0; i < scheme->size(); ++i) {
        char c = (*scheme)[i];
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alpha && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return std::nullopt;
    }
    if (host) {
        // Only a host: a delimiter inside would move the text after it into another component.
        bool bracketed = host->starts_with('[');
        if (host->find_first_of(bracketed ? "/?#@\\ " : "/?#@\\ :") != std::string::npos) return std::nullopt;
    }
    std::string text = *scheme + ":";
    if (host) {
        if (!path.empty() && path.front() != '/') return std::nullopt;
        text += "//";
        if (user || password) {
            text += percentEncode(user.value_or(""), URLCharacterSet::User);
            if (password) text += ":" + percentEncode(*password, URLCharacterSet::Password);
            text += '@';
        }
        // Host names are not escaped: anything that needs escaping is not a host name, and
        // normalisation refuses it.
        text += *host;
        if (port) text += ":" + std::to_string(*port);
    } else {
        if (path.starts_with("//")) return std::nullopt;
        if (user || password || port) return std::nullopt;
    }
    text += percentEncode(path, URLCharacterSet::Path);
    if (percentEncodedQuery) {
        text += '?';
        text += *percentEncodedQuery;
    }
    if (fragment) {
        text += '#';
        text += percentEncode(*fragment, URLCharacterSet::Fragment);
    }
    auto url = URL::parse(text);
    // The scheme must survive as given: "http" with "a:b" as path must not parse as another
    // scheme, and nothing may be read as an authority that was not one.
    if (!url || url->host().has_value() != host.has_value()) return std::nullopt;
    return url;
}

}  // namespace outside
