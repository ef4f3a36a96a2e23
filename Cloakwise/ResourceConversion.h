// The converters from list data (a whole list file: header and rule lines) to what hosts use:
// JSON for content rule lists, or the privacy value types. Each walks the rule lines, decodes
// each as UTF-8, parses it by its list's syntax and keeps what parses; a line that does not
// parse is skipped. Empty list data (and, where the converter checks, an empty result) gives
// the error "List data not found" (CloakwiseErrorDomain, 1001).
//
// Pure functions of read-only list data; any thread. The caller keeps the data mapped.
#pragma once

#include <string>
#include <vector>

#include "Cloakwise/ArrayView.h"
#include "Cloakwise/UQFingerprintingScript.h"
#include "Cloakwise/UQLinkFilteringData.h"
#include "Cloakwise/UQNetworkAddressRange.h"
#include "Cloakwise/UQRestrictedOpenerDomain.h"
#include "Cloakwise/UQStorageAccessPromptQuirksData.h"
#include "Cloakwise/UQStorageAccessUserAgentStringQuirksData.h"
#include "Cloakwise/UQTrackingDomain.h"
#include "Outside/Base/Result.h"

namespace Cloakwise {

inline constexpr std::string_view kCloakwiseErrorDomain = "CloakwiseErrorDomain";
inline constexpr std::int64_t kListDataNotFoundCode = 1001;
outside::Error listDataNotFoundError();

// "URL_FILTER", "RESOURCE_MONITOR_URLS": one JSON rule (object or array) per line, collected
// into one pretty-printed JSON array.
outside::Result<outside::Data> createContentExtensionSource(Platform::ByteView listData);
// "QUERY_PARAM", "ALLOWED_QUERY_PARAM": "parameter[ domain[ path]]".
outside::Result<UQLinkFilteringData> createLinkFilteringData(Platform::ByteView listData);
// "TRACKING_DOMAINS": "host;dn;n;s" or "host;dn;dnbr;n;s"; only entries marked blockable.
outside::Result<std::vector<UQTrackingDomain>> createTrackerDomainNamesData(Platform::ByteView listData);
// "TRACKING_DOMAINS" as a JSON object keyed by host, every entry.
outside::Result<outside::Data> createTrackerDomainNamesJSONData(Platform::ByteView listData);
// "TRACKING_SUBNETS": "address/prefix;owner;host", sorted. No emptiness check.
outside::Result<std::vector<UQNetworkAddressRange>> createTrackerNetworkAddressesList(Platform::ByteView listData);
outside::Result<UQStorageAccessUserAgentStringQuirksData> createStorageAccessUserAgentStringQuirksData(
    Platform::ByteView listData);
outside::Result<UQStorageAccessPromptQuirksData> createStorageAccessPromptQuirksData(Platform::ByteView listData);
// "RESTRICTED_OPENER_DOMAINS": "domain type", type 1 or 2.
outside::Result<std::vector<UQRestrictedOpenerDomain>> createRestrictedOpenerDomains(Platform::ByteView listData);
// "FINGERPRINTING_SCRIPTS": "host[ fp][ td][ -category,...]". No emptiness check.
outside::Result<std::vector<UQFingerprintingScript>> createFingerprintingScripts(Platform::ByteView listData);
// Every line, comments and blank lines too; "#  12:note" becomes "#note"; joined by "\n".
outside::Result<std::string> createSourceString(Platform::ByteView listData);

}  // namespace Cloakwise
