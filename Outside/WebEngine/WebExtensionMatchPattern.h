// The engine's web extension match pattern: the strings such as "*://*.example.com/*" or
// "<all_urls>" that name the sites an extension may reach. It owns the grammar, the parse
// errors and the matching of URLs and of other patterns.
//
// Grammar: "<all_urls>", or <scheme>://<host><path> where
// - scheme is "*" (http and https) or one of the supported schemes (http, https, ws, wss,
//   ftp, file, and schemes registered by the browser for its own extension pages);
// - host is "*", "*." followed by a domain, or a host without "*"; no port, no user info;
//   empty only for "file";
// - path starts with "/" and may hold "*" wildcards; it is matched against a URL's path and
//   query.
// Hosts are compared ignoring case; "*.example.com" covers example.com and its subdomains.
//
// Patterns are immutable; `shared` hands out one object per string while it lives. Each
// pattern carries one attachment slot (a weak reference a library keeps its own value in).
// Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"

namespace outside {
class URL;
}

namespace outside::webengine {

class WebExtensionMatchPattern {
public:
    enum Options : unsigned {
        IgnoreSchemes = 1,
        IgnorePaths = 2,
        MatchBidirectionally = 4,
    };

    // A new pattern, or an InvalidArgument error whose description says what is wrong.
    static Result<std::shared_ptr<WebExtensionMatchPattern>> make(std::string_view text);
    // The pattern of the parts, or null when they make no valid pattern.
    static std::shared_ptr<WebExtensionMatchPattern> make(std::string_view scheme, std::string_view host, std::string_view path);
    // The same object for the same string while someone holds it; null for an invalid string.
    static std::shared_ptr<WebExtensionMatchPattern> shared(std::string_view text);
    // Adds a scheme patterns may name (the browser's extension page scheme).
    static void registerCustomURLScheme(std::string_view scheme);
    // The schemes "<all_urls>" covers.
    static std::vector<std::string> supportedSchemes();

    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    const std::string& path() const { return path_; }
    bool matchesAllURLs() const { return allURLs_; }
    bool matchesAllHosts() const { return allURLs_ || host_ == "*"; }
    // The pattern's string form (made once: patterns are compared and stored by it).
    const std::string& string() const { return text_; }

    bool matchesURL(const URL& url, unsigned options = 0) const;
    bool matchesURL(std::string_view url, unsigned options = 0) const;
    bool matchesPattern(const WebExtensionMatchPattern& other, unsigned options = 0) const;

    bool operator==(const WebExtensionMatchPattern& other) const;

    std::shared_ptr<void> attachment() const;
    void setAttachment(std::weak_ptr<void> value) const;

    WebExtensionMatchPattern(std::string scheme, std::string host, std::string path, bool allURLs);

private:
    bool schemeMatches(std::string_view scheme, unsigned options) const;
    bool hostMatches(std::string_view host) const;
    bool covers(const WebExtensionMatchPattern& other, unsigned options) const;

    std::string scheme_;
    std::string host_;
    std::string path_;
    bool allURLs_;
    std::string text_;
    mutable std::mutex attachmentMutex_;
    mutable std::weak_ptr<void> attachment_;
};

using WebExtensionMatchPatternPtr = std::shared_ptr<WebExtensionMatchPattern>;

}  // namespace outside::webengine
