// A URL taken apart into editable components, or built up from them: set a scheme, host,
// port, path, query items and so on, then ask for the URL they form. Components are held
// decoded (except the query, which keeps its encoding so that "+" and "&" inside a value stay
// what they were) and are percent-encoded when the URL is formed.
// A plain value type; not synchronised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/URL.h"

namespace outside {

struct URLComponents {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> percentEncodedQuery;
    std::optional<std::string> fragment;

    URLComponents() = default;
    explicit URLComponents(const URL& url);
    // Splits `text` without resolving it against a base; nothing when it is neither a URL nor
    // a relative reference (for example a port that is not a number).
    static std::optional<URLComponents> parse(std::string_view text);

    std::vector<URLQueryItem> queryItems() const;
    // Encodes each name and value (escaping "&", "=" and "+"); an empty list clears the query.
    void setQueryItems(const std::vector<URLQueryItem>& items);

    // The absolute URL the components form; nothing without a scheme, when a host is set and
    // a non-empty path does not start with "/", when no host is set and the path starts with
    // "//", or when a component is not valid (a host that is no host name, for example).
    std::optional<URL> url() const;

    friend bool operator==(const URLComponents&, const URLComponents&) = default;

private:
    URLComponents(const URL& url, bool keepScheme);
};

}  // namespace outside
