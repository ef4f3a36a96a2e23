#include "Outside/WebEngine/WebExtensionMatchPattern.h"

#include <algorithm>
#include <map>

#include "Outside/Base/URL.h"
#include "Outside/WebEngine/WebEngineError.h"

namespace outside::webengine {
namespace {

constexpr std::string_view kAllURLsPatternString = "<all_urls>";

// A static inside a function is built on first use, so the lock and the list are ready even for
// callers that run during static initialization.
std::mutex& matchPatternSchemesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Guarded by matchPatternSchemesMutex(): schemes the browser added for its own pages.
std::vector<std::string>& customMatchPatternSchemes() {
    static std::vector<std::string> schemes;
    return schemes;
}

bool isSupportedMatchPatternScheme(std::string_view scheme) {
    // Never changes after it is built, so it is searched without the lock; only the custom list
    // needs it.
    static const std::vector<std::string_view> builtIn = {"http", "https", "ws", "wss", "ftp", "file"};
    if (std::find(builtIn.begin(), builtIn.end(), scheme) != builtIn.end()) return true;
    std::lock_guard lock(matchPatternSchemesMutex());
    const auto& custom = customMatchPatternSchemes();
    return std::find(custom.begin(), custom.end(), scheme) != custom.end();
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Glob matching with "*" only, iterative with one backtrack point: linear in practice and
// never recursive, so a long hostile path cannot exhaust the stack.
bool globMatches(std::string_view glob, std::string_view text) {
    std::size_t g = 0, t = 0, starG = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (g < glob.size() && glob[g] == '*') {
            starG = g++;
            starT = t;
        } else if (g < glob.size() && glob[g] == text[t]) {
            ++g;
            ++t;
        } else if (starG != std::string_view::npos) {
            g = starG + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == '*') ++g;
    return g == glob.size();
}

Error invalidPattern(std::string_view text, std::string reason) {
    return makeWebEngineError(WebEngineError::InvalidArgument,
                              "\"" + std::string(text) + "\" cannot be parsed because " + std::move(reason));
}

Result<std::shared_ptr<WebExtensionMatchPattern>> parsePattern(std::string_view text) {
    // Handled first because this form has no "://". The comparison is case-sensitive.
    if (text == kAllURLsPatternString)
        return std::make_shared<WebExtensionMatchPattern>("*", "*", "/*", true);
    auto separator = text.find("://");
    if (separator == std::string_view::npos) return invalidPattern(text, "the scheme is missing");
    std::string scheme = lowercased(text.substr(0, separator));
    if (scheme != "*" && !isSupportedMatchPatternScheme(scheme))
        return invalidPattern(text, "the scheme \"" + scheme + "\" is invalid");
    std::string_view rest = text.substr(separator + 3);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return invalidPattern(text, "the path is missing");
    std::string host = lowercased(rest.substr(0, slash));
    // The path keeps its case and its leading slash; matching is case-sensitive there.
    std::string path(rest.substr(slash));
    if (host.empty() && scheme != "file") return invalidPattern(text, "the host is missing");
    // "example.com:8080" is refused, while a bracketed IPv6 address such as "[::1]" may contain
    // colons.
    if (host.find_first_of(":@/\\?#") != std::string::npos && !(host.front() == '[' && host.back() == ']'))
        return invalidPattern(text, "the host may name no port or user");
    if (host != "*") {
        auto star = host.rfind('*');
        // Looking for the last star also catches a second one: in "*.a.*" it is at index 4, not 0.
        // The size test comes before host[1] is read and refuses "*." as well.
        if (star != std::string::npos && (star != 0 || host.size() < 3 || host[1] != '.'))
            return invalidPattern(text, "\"*\" in the host must be followed by \".\" and be its first character");
    }
    return std::make_shared<WebExtensionMatchPattern>(std::move(scheme), std::move(host), std::move(path), false);
}

std::mutex& sharedMatchPatternsMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

Result<std::shared_ptr<WebExtensionMatchPattern>> WebExtensionMatchPattern::make(std::string_view text) {
    return parsePattern(text);
}

std::shared_ptr<WebExtensionMatchPattern> WebExtensionMatchPattern::make(std::string_view scheme, std::string_view host,
                                                                         std::string_view path) {
    // Joined and parsed again so that the parts meet the same rules as a whole pattern; on failure
    // the reason is dropped and null returned.
    std::string text = std::string(scheme) + "://" + std::string(host) + std::string(path);
    auto parsed = parsePattern(text);
    return parsed ? *parsed : nullptr;
}

std::shared_ptr<WebExtensionMatchPattern> WebExtensionMatchPattern::shared(std::string_view text) {
    // Guarded by the mutex; entries whose pattern is gone are swept as the map grows.
    static std::map<std::string, std::weak_ptr<WebExtensionMatchPattern>, std::less<>> patterns;
    // Held from lookup to insertion, so two threads asking for the same text cannot create two
    // objects. parsePattern() may take the scheme mutex meanwhile, so code holding that one must
    // not call shared().
    std::lock_guard lock(sharedMatchPatternsMutex());
    if (auto it = patterns.find(text); it != patterns.end())
        if (auto live = it->second.lock()) return live;
    auto parsed = parsePattern(text);
    // Failures are not cached: a text refused for its scheme can succeed once that scheme is
    // registered.
    if (!parsed) return nullptr;
    // Only expired entries go, so the map can exceed 1024 while that many patterns are alive.
    if (patterns.size() > 1024) std::erase_if(patterns, [](const auto& entry) { return entry.second.expired(); });
    // Stored weakly, so the callers keep the pattern alive. This also overwrites an expired entry
    // for the same text.
    patterns[std::string(text)] = *parsed;
    return *parsed;
}

// Takes effect at once for existing "<all_urls>" patterns, which look the scheme up at each match.
// A "*" scheme still means only http and https.
void WebExtensionMatchPattern::registerCustomURLScheme(std::string_view scheme) {
    std::lock_guard lock(matchPatternSchemesMutex());
    auto& custom = customMatchPatternSchemes();
    if (std::find(custom.begin(), custom.end(), scheme) == custom.end()) custom.emplace_back(lowercased(scheme));
}

std::vector<std::string> WebExtensionMatchPattern::supportedSchemes() {
    // Repeats the built-in list of isSupportedMatchPatternScheme(); the two must be changed
    // together.
    std::vector<std::string> schemes = {"http", "https", "ws", "wss", "ftp", "file"};
    std::lock_guard lock(matchPatternSchemesMutex());
    for (const auto& s : customMatchPatternSchemes()) schemes.push_back(s);
    return schemes;
}

// text_ is built from the members because the parameters have been moved from by then. It
// therefore has to be declared after them in the class.
WebExtensionMatchPattern::WebExtensionMatchPattern(std::string scheme, std::string host, std::string path, bool allURLs)
    : scheme_(std::move(scheme)), host_(std::move(host)), path_(std::move(path)), allURLs_(allURLs),
      text_(allURLs_ ? std::string(kAllURLsPatternString) : scheme_ + "://" + host_ + path_) {}

bool WebExtensionMatchPattern::schemeMatches(std::string_view scheme, unsigned options) const {
    if (options & IgnoreSchemes) return true;
    if (allURLs_) return isSupportedMatchPatternScheme(scheme);
    if (scheme_ == "*") return scheme == "http" || scheme == "https";
    return scheme_ == scheme;
}

bool WebExtensionMatchPattern::hostMatches(std::string_view host) const {
    if (allURLs_ || host_ == "*") return true;
    if (host_.size() > 2 && host_[0] == '*') {
        std::string_view domain = std::string_view(host_).substr(2);
        if (host == domain) return true;
        // The character before the domain must be a dot: "*.example.com" accepts "a.example.com"
        // but not "badexample.com".
        return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
    }
    return host == host_;
}

bool WebExtensionMatchPattern::matchesURL(const URL& url, unsigned options) const {
    options &= 7;
    std::string scheme = lowercased(url.scheme());
    if (!schemeMatches(scheme, options)) return false;
    std::string host = lowercased(url.host().value_or(""));
    // Without this a "*" host would accept URLs that have no host, such as "data:" ones.
    if (scheme != "file" && host.empty()) return false;
    if (!hostMatches(host)) return false;
    if (options & IgnorePaths) return true;
    std::string path = url.percentEncodedPath().empty() ? "/" : url.percentEncodedPath();
    // The query is part of the matched text: the path "/a" does not match "/a?x=1", but "/a*"
    // does.
    if (auto query = url.percentEncodedQuery()) path += "?" + *query;
    return globMatches(path_, path);
}

bool WebExtensionMatchPattern::matchesURL(std::string_view url, unsigned options) const {
    // A string that does not parse as a URL matches nothing.
    auto parsed = URL::parse(url);
    return parsed && matchesURL(*parsed, options);
}

// Whether every URL `other` matches is one this pattern matches.
bool WebExtensionMatchPattern::covers(const WebExtensionMatchPattern& other, unsigned options) const {
    if (allURLs_) return true;
    if (other.allURLs_) return (options & IgnoreSchemes || scheme_ == "*") && host_ == "*" && (options & IgnorePaths || path_ == "/*");
    if (!(options & IgnoreSchemes) && scheme_ != other.scheme_) {
        if (scheme_ != "*" || (other.scheme_ != "http" && other.scheme_ != "https")) return false;
    }
    if (host_ != "*") {
        if (other.host_ == "*") return false;
        std::string_view otherHost = other.host_;
        // "a.com" cannot cover "*.a.com", which includes subdomains. This must be refused before
        // the prefix is removed below, or the two would compare equal.
        if (otherHost.starts_with("*.") && !(host_.starts_with("*."))) return false;
        // The bare domain stands for all its subdomains: "*.example.com" covers "*.a.example.com"
        // because it matches "a.example.com".
        if (otherHost.starts_with("*.")) otherHost.remove_prefix(2);
        if (!hostMatches(otherHost)) return false;
    }
    return (options & IgnorePaths) || globMatches(path_, other.path_);
}

bool WebExtensionMatchPattern::matchesPattern(const WebExtensionMatchPattern& other, unsigned options) const {
    options &= 7;
    if (covers(other, options)) return true;
    return (options & MatchBidirectionally) && other.covers(*this, options);
}

bool WebExtensionMatchPattern::operator==(const WebExtensionMatchPattern& other) const {
    return allURLs_ == other.allURLs_ && scheme_ == other.scheme_ && host_ == other.host_ && path_ == other.path_;
}

// Returns null once the attached object is gone. The lock is needed because shared() gives one
// pattern to several callers.
std::shared_ptr<void> WebExtensionMatchPattern::attachment() const {
    std::lock_guard lock(attachmentMutex_);
    return attachment_.lock();
}

// Const, so that holders of a const pattern can attach to it; the attachment plays no part in
// matching or equality.
void WebExtensionMatchPattern::setAttachment(std::weak_ptr<void> value) const {
    std::lock_guard lock(attachmentMutex_);
    attachment_ = std::move(value);
}

}  // namespace outside::webengine
