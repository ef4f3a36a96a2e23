#include "Cloakwise/RemoteList.h"

namespace Backend {

namespace {
constexpr std::array<std::string_view, kRemoteListCount> kNames = {
    "URL_FILTER",
    "QUERY_PARAM",
    "TRACKING_DOMAINS",
    "TRACKING_SUBNETS",
    "ALLOWED_QUERY_PARAM",
    "STORAGE_ACCESS_USER_AGENT_STRING_QUIRKS",
    "STORAGE_ACCESS_PROMPT_QUIRKS",
    "RESTRICTED_OPENER_DOMAINS",
    "FINGERPRINTING_SCRIPTS",
    "RESOURCE_MONITOR_URLS",
};
}  // namespace

const std::array<RemoteList, kRemoteListCount> allListTypes = {
    RemoteList::URL_FILTER,
    RemoteList::QUERY_PARAM,
    RemoteList::TRACKING_DOMAINS,
    RemoteList::TRACKING_SUBNETS,
    RemoteList::ALLOWED_QUERY_PARAM,
    RemoteList::STORAGE_ACCESS_USER_AGENT_STRING_QUIRKS,
    RemoteList::STORAGE_ACCESS_PROMPT_QUIRKS,
    RemoteList::RESTRICTED_OPENER_DOMAINS,
    RemoteList::FINGERPRINTING_SCRIPTS,
    RemoteList::RESOURCE_MONITOR_URLS,
};

std::string_view remoteListName(std::uint8_t value) {
    if (value < 1 || value > kRemoteListCount) return "Invalid";
    return kNames[value - 1];
}

std::string_view remoteListName(RemoteList list) { return remoteListName(static_cast<std::uint8_t>(list)); }

std::optional<RemoteList> remoteListFromByte(std::uint8_t value) {
    if (value < 1 || value > kRemoteListCount) return std::nullopt;
    return static_cast<RemoteList>(value);
}

}  // namespace Backend
