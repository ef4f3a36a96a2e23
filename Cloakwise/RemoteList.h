// The ten privacy lists. One byte on the wire, in list file headers and in file names (through
// its fixed name: nothing a client sends ever becomes part of a path). 0 is no list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Backend {

enum class RemoteList : std::uint8_t {
    URL_FILTER = 1,
    QUERY_PARAM = 2,
    TRACKING_DOMAINS = 3,
    TRACKING_SUBNETS = 4,
    ALLOWED_QUERY_PARAM = 5,
    STORAGE_ACCESS_USER_AGENT_STRING_QUIRKS = 6,
    STORAGE_ACCESS_PROMPT_QUIRKS = 7,
    RESTRICTED_OPENER_DOMAINS = 8,
    FINGERPRINTING_SCRIPTS = 9,
    RESOURCE_MONITOR_URLS = 10,
};

inline constexpr std::size_t kRemoteListCount = 10;

// The ten lists in ascending order; every walk over all lists follows it.
extern const std::array<RemoteList, kRemoteListCount> allListTypes;

// "URL_FILTER" ... "RESOURCE_MONITOR_URLS"; "Invalid" for any other value.
std::string_view remoteListName(RemoteList list);
std::string_view remoteListName(std::uint8_t value);
// The list a byte names, or nothing for 0 and 11..255.
std::optional<RemoteList> remoteListFromByte(std::uint8_t value);
// list value - 1, for per-list tables.
inline std::size_t remoteListIndex(RemoteList list) { return static_cast<std::size_t>(list) - 1; }

}  // namespace Backend
