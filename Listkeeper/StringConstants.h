// Fixed names of the list service: its service name, queue labels, where list files live and
// the preferences it keeps. Nothing here is ever taken from a client.
#pragma once

#include <cstdint>
#include <string_view>

#include "Cloakwise/RemoteList.h"

namespace Backend {

inline constexpr std::string_view kServiceName = "com.zantic.Listkeeper";
inline constexpr std::string_view kServerQueueLabel = "com.zantic.cloakwised";
inline constexpr std::string_view kDatabaseQueueLabel = "com.zantic.Cloakwise.DatabaseUpdates";
// The directory of the list files under the per-user cache directory.
inline constexpr std::string_view kListDirectoryName = "com.zantic.Cloakwise";
inline constexpr std::string_view kListFileExtension = "uqlist";
inline constexpr std::string_view kTemporaryFileSuffix = ".tmp";
// The diagnostic state dump, written into the list directory on request.
inline constexpr std::string_view kStateDumpFileName = "Cloakwise Server State.plist";
inline constexpr std::string_view kPreferencesDomain = "com.zantic.Cloakwise";
inline constexpr std::string_view kServerEndpointKey = "ServerEndpoint";
// The list server a person or their administrator chose: "https://host[:port]" (plain http
// only on loopback). The managed preferences' value wins over the person's.
inline constexpr std::string_view kServerURLKey = "ServerURL";
// The client name of the service's own automatic retries.
inline constexpr std::string_view kAutomaticRetryClientName = "automatic-retry";

// The list format version the service asks the list server for: 2 for URL_FILTER and
// QUERY_PARAM, 1 for the others.
std::uint8_t listFormatVersion(RemoteList list);

}  // namespace Backend
