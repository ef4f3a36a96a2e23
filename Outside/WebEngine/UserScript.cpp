/*
 * Translates match patterns into anchored regular expressions and tests document URLs against
 * them. A URL has to pass the include list first, then the exclude list. Each pattern reached is
 * translated and compiled with RE2 afresh, so no state is kept between calls. One that fails to
 * translate or compile is skipped.
 */
#include "Outside/WebEngine/UserScript.h"

#include <re2/re2.h>

namespace outside::webengine {
namespace {

std::string escapeRegex(std::string_view text, bool starIsWildcard) {
    std::string out;
    for (char c : text) {
        if (starIsWildcard && c == '*') {
            out += ".*";
        } else if (std::string_view("\\^$.|?*+()[]{}/").find(c) != std::string_view::npos) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

bool matchesAny(const std::vector<std::string>& patterns, const std::string& url) {
    for (const auto& pattern : patterns) {
        auto regex = matchPatternRegex(pattern);
        if (!regex) continue;
        RE2 re(*regex);
        if (re.ok() && RE2::FullMatch(url, re)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> matchPatternRegex(const std::string& pattern) {
    if (pattern == "<all_urls>") return std::string("^(https?|file|ftp|data):.*$");
    auto schemeEnd = pattern.find("://");
    if (schemeEnd == std::string::npos) return std::nullopt;
    std::string scheme = pattern.substr(0, schemeEnd);
    std::string rest = pattern.substr(schemeEnd + 3);
    auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    std::string host = rest.substr(0, slash);
    std::string path = rest.substr(slash);

    std::string out = "^";
    if (scheme == "*") {
        out += "https?";
    } else if (!scheme.empty() && scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+.-") == std::string::npos) {
        out += escapeRegex(scheme, false);
    } else {
        return std::nullopt;
    }
    out += ":\\/\\/";
    if (scheme == "file") {
        if (!host.empty()) return std::nullopt;
    } else if (host == "*") {
        out += "[^\\/?#:]+";
    } else if (host.rfind("*.", 0) == 0) {
        std::string domain = host.substr(2);
        if (domain.empty() || domain.find('*') != std::string::npos) return std::nullopt;
        // The optional group ends in a dot, so "*.example.com" takes "example.com" and
        // "a.b.example.com" but not "badexample.com".
        out += "([^\\/?#:]+\\.)?" + escapeRegex(domain, false);
    } else {
        if (host.empty() || host.find('*') != std::string::npos) return std::nullopt;
        out += escapeRegex(host, false);
    }
    if (scheme != "file") out += "(:\\d+)?";
    // The path has to cover the rest of the URL, query and fragment included: "/a" refuses
    // "/a?x=1", while "/a*" becomes "\/a.*" and takes it.
    out += escapeRegex(path, true);
    out += "$";
    return out;
}

bool UserScript::matchesURL(const std::string& url) const {
    // An include list holding only malformed patterns is still not empty, so it rejects every URL
    // instead of falling back to all documents; a malformed exclude pattern excludes nothing.
    if (!includeMatchPatternStrings.empty() && !matchesAny(includeMatchPatternStrings, url)) return false;
    return !matchesAny(excludeMatchPatternStrings, url);
}

}  // namespace outside::webengine
