/*
 * Judges from the URL's text alone, with no name lookup, whether a fetch stays on this machine,
 * and turns the answer into an operation option.
 */
#include "Panemoor/SiteMetadata/KRTSiteMetadataNetworkRequirement.h"

#include <cstdio>
#include <string>

#include "Outside/Base/AsciiCase.h"

bool KRTSiteMetadataURLIsOnThisMachine(const std::optional<outside::URL>& url) {
    if (!url) return false;
    if (url->isFileURL()) return true;
    const std::string host = outside::asciiLowercase(url->host().value_or(""));
    if (host == "localhost" || host.ends_with(".localhost") || host == "[::1]" || host == "::1") return true;
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 && c < 256 && d < 256;
}

KRTSiteMetadataOperationOptions KRTSiteMetadataNetworkOptionForURL(const std::optional<outside::URL>& url) {
    return KRTSiteMetadataURLIsOnThisMachine(url) ? 0 : KRTSiteMetadataOperationOptionRequiresNetwork;
}
