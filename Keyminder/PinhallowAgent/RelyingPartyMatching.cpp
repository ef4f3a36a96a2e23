#include "Keyminder/PinhallowAgent/RelyingPartyMatching.h"

#include "Outside/Base/Coding.h"

namespace outside::agent {

namespace {

std::string_view withoutWww(std::string_view host) {
    return host.starts_with("www.") ? host.substr(4) : host;
}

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
    auto expected = URL::parse(origin);
    if (!expected) return false;
    const auto& pageHost = page.percentEncodedHost();
    const auto& originHost = expected->percentEncodedHost();
    if (pageHost.has_value() != originHost.has_value()) return false;
    if (pageHost && withoutWww(*pageHost) != withoutWww(*originHost)) return false;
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
