// Names of the guided-browsing service and its two protocols.
#pragma once

#include <string_view>

namespace KRTGuidedBrowsingConstants {
inline constexpr std::string_view serviceName = "com.zantic.velmorad.guided-browsing";
inline constexpr std::string_view clientProtocolName = "KRTGuidedBrowsingClientProtocol";
inline constexpr std::string_view pushProtocolName = "KRTGuidedBrowsingClientPushProtocol";
}  // namespace KRTGuidedBrowsingConstants
