// The privacy list message codec shared by the client library and the list service.
//
// A message is a dictionary: "msg" (the message number, unsigned) and "args" (the arguments in
// declaration order; absent when there are none). A message type is an instance of
// Message<number, argument types...>; serialize() builds the dictionary, decode() checks it
// strictly (exact argument count, every argument of its type and in range, enumerations by the
// low 8 bits of their integer) and yields nothing rather than a partly decoded message.
// Decoding takes outside input and never crashes on it.
//
// Stateless: any thread may serialise or decode.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Cloakwise/MessageTypes.h"
#include "Cloakwise/RemoteList.h"
#include "Outside/Base/Value.h"

namespace Platform {
class SharedMemory;
}

namespace Cloakwise::IPC {

using SharedMemoryRef = std::shared_ptr<Platform::SharedMemory>;

inline constexpr std::string_view kMessageKey = "msg";
inline constexpr std::string_view kArgumentsKey = "args";
// Largest element count a vector argument may announce.
inline constexpr std::uint64_t kMaxVectorCount = 4294967294u;

// Argument encodings.
outside::Value encodeArgument(Backend::RemoteList value);
outside::Value encodeArgument(ServerEndpoint value);
outside::Value encodeArgument(MessageError value);
outside::Value encodeArgument(const std::string& value);
outside::Value encodeArgument(bool value);
outside::Value encodeArgument(std::int32_t value);
outside::Value encodeArgument(const ListStatus& value);
outside::Value encodeArgument(const SharedMemoryRef& value);

bool decodeArgument(const outside::Value& value, Backend::RemoteList& out);
bool decodeArgument(const outside::Value& value, ServerEndpoint& out);
bool decodeArgument(const outside::Value& value, MessageError& out);
bool decodeArgument(const outside::Value& value, std::string& out);
bool decodeArgument(const outside::Value& value, bool& out);
bool decodeArgument(const outside::Value& value, std::int32_t& out);
bool decodeArgument(const outside::Value& value, ListStatus& out);
bool decodeArgument(const outside::Value& value, SharedMemoryRef& out);

// The element count of a vector argument: an array whose first element is an unsigned count n
// (at most kMaxVectorCount) and whose length is exactly n + 1.
std::optional<std::size_t> vectorCount(const outside::Value& value);

template <typename T>
outside::Value encodeArgument(const std::vector<T>& values) {
    outside::Value::Array array;
    array.reserve(values.size() + 1);
    array.emplace_back(static_cast<std::uint64_t>(values.size()));
    for (const T& v : values) array.push_back(encodeArgument(v));
    return outside::Value(std::move(array));
}

template <typename T>
bool decodeArgument(const outside::Value& value, std::vector<T>& out) {
    std::optional<std::size_t> count = vectorCount(value);
    if (!count) return false;
    const outside::Value::Array& array = *value.asArray();
    std::vector<T> result;
    result.reserve(*count);
    for (std::size_t i = 1; i <= *count; ++i) {
        T element{};
        if (!decodeArgument(array[i], element)) return false;
        result.push_back(std::move(element));
    }
    out = std::move(result);
    return true;
}

template <MessageName Name, typename... Args>
struct Message {
    static constexpr MessageName name = Name;
    static constexpr std::size_t argumentCount = sizeof...(Args);
    using Arguments = std::tuple<Args...>;

    Arguments arguments{};

    template <std::size_t I>
    auto& get() { return std::get<I>(arguments); }
    template <std::size_t I>
    const auto& get() const { return std::get<I>(arguments); }

    // True when `args` holds exactly argumentCount elements and each decodes; fills the
    // arguments. The first failure stops.
    bool decode(const outside::Value::Array& args) {
        if (args.size() != argumentCount) return false;
        return decodeOne<0>(args);
    }

private:
    template <std::size_t I>
    bool decodeOne(const outside::Value::Array& args) {
        if constexpr (I == argumentCount) {
            return true;
        } else {
            if (!decodeArgument(args[I], std::get<I>(arguments))) return false;
            return decodeOne<I + 1>(args);
        }
    }
};

using SetServerEndpoint = Message<MessageName::SetServerEndpoint, ServerEndpoint>;
using SetServerEndpointReply = Message<MessageName::SetServerEndpointReply>;
using GetStatus = Message<MessageName::GetStatus>;
using GetStatusReply =
    Message<MessageName::GetStatusReply, std::vector<std::int32_t>, std::vector<ListStatus>, ServerEndpoint>;
using UpdateList = Message<MessageName::UpdateList, Backend::RemoteList, std::string>;
using UpdateListReply = Message<MessageName::UpdateListReply, MessageError>;
using GetList = Message<MessageName::GetList, Backend::RemoteList>;
using GetListReply = Message<MessageName::GetListReply, MessageError, SharedMemoryRef>;
using DeleteList = Message<MessageName::DeleteList, Backend::RemoteList>;
using DeleteListReply = Message<MessageName::DeleteListReply, MessageError, bool>;

// The "msg" number of a message; nothing when it is not a dictionary or the entry is missing
// or not an unsigned integer.
std::optional<std::uint64_t> messageNumber(const outside::Value& object);

// A message dictionary of type M with `args` (which must match M's argument types).
template <typename M, typename... A>
outside::Value serialize(const A&... args) {
    static_assert(sizeof...(A) == M::argumentCount, "wrong number of message arguments");
    outside::Value::Dictionary dictionary;
    dictionary.emplace(std::string(kMessageKey), outside::Value(static_cast<std::uint64_t>(M::name)));
    if constexpr (sizeof...(A) > 0) {
        outside::Value::Array array;
        array.reserve(sizeof...(A));
        (array.push_back(encodeArgument(args)), ...);
        dictionary.emplace(std::string(kArgumentsKey), outside::Value(std::move(array)));
    }
    return outside::Value(std::move(dictionary));
}

// Decodes a received object as M (the "msg" entry is not looked at; a missing "args" reads as
// an empty array).
template <typename M>
std::optional<M> decode(const outside::Value& object) {
    if (!object.isDictionary()) return std::nullopt;
    static const outside::Value::Array kEmpty;
    const outside::Value::Array* args = &kEmpty;
    if (const outside::Value* entry = object.find(kArgumentsKey)) {
        args = entry->asArray();
        if (!args) return std::nullopt;
    }
    M message;
    if (!message.decode(*args)) return std::nullopt;
    return message;
}

// The reply dictionary: the reply travels back on the request's connection, matched to it by
// the transport, so its body is built like any message.
template <typename M, typename... A>
outside::Value serializeReply(const A&... args) {
    return serialize<M>(args...);
}

// Sends reply M to `request`, which is anything with reply(outside::Value) answering the
// message on the connection it came from. Does not wait.
template <typename M, typename Request, typename... A>
void sendReply(const Request& request, const A&... args) {
    // A reply to a client that has gone away is lost without notice.
    static_cast<void>(request.reply(serializeReply<M>(args...)));
}

}  // namespace Cloakwise::IPC
