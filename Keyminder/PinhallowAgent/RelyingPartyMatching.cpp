#include "Keyminder/PinhallowAgent/RelyingPartyMatching.h"

#include "Outside/Base/Coding.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"

namespace outside::agent {

namespace {

bool isLoopback(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1"; }

}  // namespace

bool hostIsWithinRelyingParty(std::string_view host, std::string_view rp) {
    if (rp.empty() || host.empty()) return false;
    if (host == rp) return true;
    return host.size() > rp.size() + 1 && host.ends_with(rp) && host[host.size() - rp.size() - 1] == '.';
}

bool originIsCoveredByRelyingParty(std::string_view origin, std::string_view rp) {
    auto url = URL::parse(origin);
    if (!url || !url->host()) return false;
    const std::string& host = *url->host();
    if (url->scheme() != "https" && !(url->scheme() == "http" && isLoopback(host))) return false;
    return hostIsWithinRelyingParty(host, rp);
}

bool pageMatchesOrigin(const URL& page, std::string_view origin) {
    // An origin that does not parse has no host, like one that parses without a host.
    auto expected = URL::parse(origin);
    const auto& pageHost = page.percentEncodedHost();
    const std::optional<std::string> originHost = expected ? expected->percentEncodedHost() : std::nullopt;
    if (!pageHost && !originHost) return true;
    if (!pageHost || !originHost) return false;
    if (lumora_stringByRemovingWwwDotPrefix(*pageHost) != lumora_stringByRemovingWwwDotPrefix(*originHost)) return false;
    // Equal hosts are not yet the same site: a page over plain http, or on another port, is
    // another origin, and the page URL comes from outside. Scheme and port must match too.
    return page.scheme() == expected->scheme() && page.effectivePort() == expected->effectivePort();
}

std::optional<std::string> originOfClientDataJSON(std::span<const std::uint8_t> bytes) {
    auto value = json::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!value || value->asDictionary() == nullptr) return std::nullopt;
    auto it = value->asDictionary()->find("origin");
    if (it == value->asDictionary()->end() || it->second.asString() == nullptr) return std::nullopt;
    return *it->second.asString();
}

}  // namespace outside::agent
