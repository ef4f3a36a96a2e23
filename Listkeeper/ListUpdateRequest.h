// What the server asks the list server for when it updates a list: the list, the list format
// version it understands, and the version it holds (expiry and state of the stored header,
// absent when nothing is stored). A plain value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/RemoteList.h"

namespace Backend {

struct ListUpdateRequest {
    RemoteList remoteList = RemoteList::URL_FILTER;
    std::uint8_t variant = 1;
    std::uint8_t remoteListVersion = 1;
    double expiry = 0;
    std::optional<std::array<std::uint8_t, Cloakwise::kListStateSize>> state;
};

}  // namespace Backend
