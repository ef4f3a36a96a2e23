#include "Listkeeper/ListUpdateRequestJSONSerializer.h"

#include "Cloakwise/Base64Helpers.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/Value.h"

namespace Backend {

using outside::Value;

std::string ListUpdateRequestJSONSerializer::serializedData() const {
    Value::Dictionary client{{std::string(clientIdKey), Value(clientInfo_.clientId)},
                             {std::string(clientVersionKey), Value(clientInfo_.clientVersion)}};
    Value::Dictionary body{
        {std::string(clientKey), Value(std::move(client))},
        {std::string(remoteListKey), Value(std::string(remoteListName(static_cast<std::uint8_t>(request_.remoteList))))},
        {std::string(remoteListVersionKey), Value(request_.remoteListVersion == 1 ? "v1" : "v2")},
    };
    if (request_.state) {
        std::string state = Platform::dataToBase64String(Platform::ByteView(request_.state->data(), request_.state->size()));
        if (!state.empty()) body.emplace(std::string(clientStateKey), Value(std::move(state)));
    }
    // Strings that are not valid UTF-8 cannot be written; the client name is the only text
    // that comes from outside, so such a name is sent empty rather than dropping the request.
    auto json = outside::json::encode(Value(body));
    if (json) return std::move(*json);
    body[std::string(clientKey)] = Value(Value::Dictionary{{std::string(clientIdKey), Value("")},
                                                          {std::string(clientVersionKey), Value(clientInfo_.clientVersion)}});
    return outside::json::encode(Value(std::move(body))).valueOr("{}");
}

}  // namespace Backend
