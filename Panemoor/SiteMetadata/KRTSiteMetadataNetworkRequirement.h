// Whether a fetch of a URL needs the network: a page of this machine (a file, `localhost`,
// a name under `.localhost`, or a loopback address) is reached whatever the network path, so
// the providers that fetch it state no network need for its operations, and the manager runs
// them while no path is reported.
#pragma once

#include <optional>

#include "Outside/Base/URL.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"

bool KRTSiteMetadataURLIsOnThisMachine(const std::optional<outside::URL>& url);

// `KRTSiteMetadataOperationOptionRequiresNetwork` unless the URL is on this machine.
KRTSiteMetadataOperationOptions KRTSiteMetadataNetworkOptionForURL(const std::optional<outside::URL>& url);
