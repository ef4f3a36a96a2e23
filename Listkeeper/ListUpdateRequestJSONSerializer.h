// Writes the JSON body of a list update request: the client, the list's name, the list format
// version asked for and, when a version of the list is stored, its state token in Base64.
// Holds a reference to the ClientInfo, which must outlive it. Immutable once built.
#pragma once

#include <string>
#include <string_view>

#include "Listkeeper/ClientInfo.h"
#include "Listkeeper/ListUpdateRequest.h"

namespace Backend {

inline constexpr std::string_view clientKey = "client";
inline constexpr std::string_view clientIdKey = "clientId";
inline constexpr std::string_view clientVersionKey = "clientVersion";
inline constexpr std::string_view remoteListKey = "remoteList";
inline constexpr std::string_view remoteListVersionKey = "remoteListVersion";
inline constexpr std::string_view clientStateKey = "state";

class ListUpdateRequestJSONSerializer {
public:
    ListUpdateRequestJSONSerializer(const ClientInfo& clientInfo, const ListUpdateRequest& request)
        : clientInfo_(clientInfo), request_(request) {}

    // Compact UTF-8 JSON.
    std::string serializedData() const;

private:
    const ClientInfo& clientInfo_;
    ListUpdateRequest request_;
};

}  // namespace Backend
