#include "Cloakwise/LinkDetector.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "Cloakwise/Logging.h"
#include "Cloakwise/ResourceConversion.h"

namespace Cloakwise {

namespace {

using outside::log::Pub;

// A link starts with a web scheme, with "www.", or with a host name (ASCII labels, a
// top-level label of letters, an optional port) directly followed by a path or a query; it
// runs while it holds ASCII characters a URL may hold or letters, digits and marks of any
// script, so spaces, quotes, angle brackets and non-ASCII punctuation end it.
constexpr std::string_view kLinkPattern =
    R"((?i)(?:\b(?:https?|ftp)://|\bwww\.|\b(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,63}(?::[0-9]{1,5})?[/?]))"
    R"([!#$%&'()*+,\-./0-9:;=?@A-Z\[\]_a-z~\p{L}\p{N}\p{M}]*)";

bool startsWithScheme(std::string_view link) {
    for (std::string_view scheme : {"http://", "https://", "ftp://"}) {
        if (link.size() < scheme.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size() && same; ++i)
            same = (link[i] | 0x20) == scheme[i] || link[i] == scheme[i];
        if (same) return true;
    }
    return false;
}

// A link without a scheme must stand on its own: right after a letter, digit, "@", ".", "/",
// ":" and the like it is part of an e-mail address, a longer name or another URL.
bool canStartBareLink(std::string_view text, std::size_t location) {
    if (location == 0) return true;
    unsigned char before = static_cast<unsigned char>(text[location - 1]);
    if (before >= 0x80) return false;
    if (std::isalnum(before)) return false;
    switch (before) {
        case '@': case '.': case '/': case ':': case '-': case '_': case '%': case '&': case '=': case '?': case '#':
        case '+': case '~':
            return false;
        default:
            return true;
    }
}

}  // namespace

// Drops sentence punctuation from the end, and closing brackets the link does not open.
std::size_t linkLengthWithoutTrailingPunctuation(std::string_view link) {
    std::size_t length = link.size();
    auto count = [&](char c) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < length; ++i) n += link[i] == c;
        return n;
    };
    while (length > 0) {
        char last = link[length - 1];
        if (std::string_view(".,:;!?'\"*").find(last) != std::string_view::npos) {
            --length;
            continue;
        }
        char open = last == ')' ? '(' : last == ']' ? '[' : '\0';
        if (open && count(open) < count(last)) {
            --length;
            continue;
        }
        break;
    }
    return length;
}

struct LinkDetector::Patterns {
    re2::RE2 link{kLinkPattern};
};

LinkDetector::LinkDetector(std::unique_ptr<Patterns> patterns) : patterns_(std::move(patterns)) {}
LinkDetector::~LinkDetector() = default;

outside::Result<std::unique_ptr<LinkDetector>> LinkDetector::make() {
    auto patterns = std::make_unique<Patterns>();
    if (!patterns->link.ok())
        return outside::Error::withDescription(std::string(kCloakwiseErrorDomain), 1,
                                               "Link pattern does not compile: " + patterns->link.error());
    return std::unique_ptr<LinkDetector>(new LinkDetector(std::move(patterns)));
}

std::vector<LinkMatch> LinkDetector::matches(std::string_view text) const {
    std::vector<LinkMatch> found;
    const re2::RE2& pattern = patterns_->link;
    std::size_t position = 0;
    re2::StringPiece whole(text.data(), text.size());
    re2::StringPiece match;
    while (position < text.size() &&
           pattern.Match(whole, position, text.size(), re2::RE2::UNANCHORED, &match, 1)) {
        std::size_t location = static_cast<std::size_t>(match.data() - text.data());
        std::string_view link(match.data(), match.size());
        position = location + std::max<std::size_t>(link.size(), 1);
        bool hasScheme = startsWithScheme(link);
        if (!hasScheme && !canStartBareLink(text, location)) continue;
        link = link.substr(0, linkLengthWithoutTrailingPunctuation(link));
        std::optional<outside::URL> url =
            hasScheme ? outside::URL::parse(link) : outside::URL::parse("http://" + std::string(link));
        if (!url || !url->host() || url->host()->empty()) continue;
        found.push_back(LinkMatch{location, link.size(), std::move(*url)});
    }
    return found;
}

const LinkDetector* sharedLinkDetector() {
    static const LinkDetector* const detector = []() -> const LinkDetector* {
        auto made = LinkDetector::make();
        if (!made) {
            UQOSLogAPI().error("Unable to initialize shared data detector: {}", {Pub(made.error().localizedDescription())});
            return nullptr;
        }
        return made.value().release();  // kept for the life of the process
    }();
    return detector;
}

}  // namespace Cloakwise
