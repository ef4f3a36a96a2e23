#include "Outside/Marrowin/Support/URLOriginExtras.h"

#include <string_view>

namespace {

std::string_view withoutWWW(std::string_view host) {
    // "www." alone names no site of its own: keep it as it is.
    if (host.size() > 4 && host.starts_with("www.")) host.remove_prefix(4);
    return host;
}

}  // namespace

bool lumora_hasSameOriginAsURL(const outside::URL& url, const outside::URL& other, bool relaxingWWW) {
    const auto& host = url.host();
    const auto& otherHost = other.host();
    if (!host || !otherHost || host->empty() || otherHost->empty()) return false;
    if (url.scheme() != other.scheme() || url.effectivePort() != other.effectivePort()) return false;
    if (!relaxingWWW) return *host == *otherHost;
    return withoutWWW(*host) == withoutWWW(*otherHost);
}
