#include "Outside/Marrowin/Support/URLPageAddressExtras.h"

outside::URL lumora_removingUserPasswordQueryAndFragment(const outside::URL& url) {
    auto bare = url.withQuery(std::nullopt).withFragment(std::nullopt);
    if ((bare.percentEncodedUser().empty() && bare.percentEncodedPassword().empty()) || !bare.host()) return bare;
    std::string rebuilt = bare.scheme() + "://" + *bare.host();
    if (bare.port()) rebuilt += ":" + std::to_string(*bare.port());
    rebuilt += bare.percentEncodedPath();
    auto parsed = outside::URL::parse(rebuilt);
    return parsed ? *parsed : bare;
}

std::string lumora_userVisibleHostWithoutWWWSubdomain(const outside::URL& url) {
    if (!url.host()) return {};
    const std::string& host = *url.host();
    return host.rfind("www.", 0) == 0 ? host.substr(4) : host;
}
