// The small values of the privacy list messages: message numbers, reply errors, list server
// endpoints and the status of one stored list. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Cloakwise/RemoteList.h"

namespace Cloakwise {

// Requests are even, each reply the next odd number; 10 and above do not exist.
enum class MessageName : std::uint64_t {
    SetServerEndpoint = 0,
    SetServerEndpointReply = 1,
    GetStatus = 2,
    GetStatusReply = 3,
    UpdateList = 4,
    UpdateListReply = 5,
    GetList = 6,
    GetListReply = 7,
    DeleteList = 8,
    DeleteListReply = 9,
};
inline constexpr std::uint64_t kMessageNameCount = 10;

enum class MessageError : std::uint8_t {
    None = 0,
    DecodingFailure = 1,
    DownloadFailed = 2,
    UpdateFailed = 3,
};
// "None", "DecodingFailure", "DownloadFailed", "UpdateFailed"; "Invalid" above 3.
std::string_view messageErrorName(MessageError error);

// Which list server the service talks to; production is the default and the only value on
// builds that are not internal.
enum class ServerEndpoint : std::uint8_t {
    Production = 0,
    Local = 1,
    QA = 2,
    Staging = 3,
};

// The status of one stored list in a status reply. A list without a stored header has 0
// rules, empty state text and expiry 0.
struct ListStatus {
    Backend::RemoteList list = Backend::RemoteList::URL_FILTER;
    std::uint64_t ruleCount = 0;
    std::string state;  // Base64 of the header's 14-byte list state
    double expiry = 0;

    friend bool operator==(const ListStatus&, const ListStatus&) = default;
};

}  // namespace Cloakwise
